// GF1 register and sample-memory access, card detection and initialisation.
#pragma once

#include <stdint.h>

// I/O base of the card; 210h until gf1_find_card has found the card.
extern uint16_t gf1_base;

void gf1_delay();
uint8_t gf1_peek(uint32_t address);
void gf1_poke(uint32_t address, uint8_t value);
void gf1_select_voice(uint8_t voice);
void gf1_set_voice_mode(uint8_t mode);
void gf1_set_volume(uint16_t volume);
void gf1_set_pan(uint8_t pan);
void gf1_set_frequency(uint16_t frequency);
void gf1_set_addresses();  // from note_scratch: start_addr, loop_addr, end_addr

uint8_t gf1_probe();
uint16_t gf1_find_card();
void gf1_init();
// Returns only when a card was found and initialised; otherwise prints the
// no-card message and ends the program.
void sound_card_startup();

// Puts the card-access state back to its value at program start.
void sound_reset_state();
