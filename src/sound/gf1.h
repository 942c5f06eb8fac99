// GF1 register and sample-memory access, card detection and initialisation.
//
// Every access to the card is one of these fixed port sequences. A register
// write selects the register at base+103h, then writes an 8-bit value to
// base+105h or a 16-bit value to base+104h; voice registers act on the voice
// last written to base+102h. Nothing here checks anything or disables
// interrupts: the callers' order keeps the selections from interleaving.
#pragma once

#include <stdint.h>

// I/O base of the card; 210h until gf1_find_card has found the card.
extern uint16_t gf1_base;

// Port offsets from gf1_base.
enum : uint16_t {
    GF1_MIX_CONTROL = 0x000,
    GF1_VOICE_SELECT = 0x102,
    GF1_REGISTER_SELECT = 0x103,
    GF1_DATA_LOW = 0x104,   // 16-bit register values
    GF1_DATA_HIGH = 0x105,  // 8-bit register values
    GF1_DRAM_IO = 0x107,
};

// GF1 registers. Voice registers act on the selected voice.
enum : uint8_t {
    GF1_VOICE_CONTROL = 0x00,
    GF1_FREQUENCY_CONTROL = 0x01,
    GF1_START_ADDRESS_HIGH = 0x02,
    GF1_START_ADDRESS_LOW = 0x03,
    GF1_END_ADDRESS_HIGH = 0x04,
    GF1_END_ADDRESS_LOW = 0x05,
    GF1_VOLUME_RAMP_RATE = 0x06,
    GF1_VOLUME_RAMP_START = 0x07,
    GF1_VOLUME_RAMP_END = 0x08,
    GF1_CURRENT_VOLUME = 0x09,
    GF1_CURRENT_ADDRESS_HIGH = 0x0A,
    GF1_CURRENT_ADDRESS_LOW = 0x0B,
    GF1_PAN_POSITION = 0x0C,
    GF1_VOLUME_RAMP_CONTROL = 0x0D,
    GF1_ACTIVE_VOICES = 0x0E,
    GF1_DRAM_DMA_CONTROL = 0x41,
    GF1_DRAM_ADDRESS_LOW = 0x43,   // DRAM I/O address bits 15..0
    GF1_DRAM_ADDRESS_HIGH = 0x44,  // DRAM I/O address bits 23..16
    GF1_TIMER_CONTROL = 0x45,
    GF1_SAMPLING_CONTROL = 0x49,
    GF1_RESET = 0x4C,
};

// Voice Control values the player writes.
enum : uint8_t {
    GF1_MODE_PLAY_ONCE = 0x00,
    GF1_MODE_STOP = 0x02,
    GF1_MODE_LOOP = 0x08,
};

void gf1_delay();
// Register R <- v: select R, then the data write of its width.
void gf1_write_register8(uint8_t reg, uint8_t value);
void gf1_write_register16(uint8_t reg, uint16_t value);

uint8_t gf1_peek(uint32_t address);
void gf1_poke(uint32_t address, uint8_t value);
void gf1_select_voice(uint8_t voice);
void gf1_set_voice_mode(uint8_t mode);
void gf1_set_volume(uint16_t volume);
void gf1_set_pan(uint8_t pan);
void gf1_set_frequency(uint16_t frequency);

// The two words a voice address register pair takes for DRAM address A:
// high = address bits 19..7 in bits 12..0, low = bits 6..0 in bits 15..9.
uint16_t gf1_address_high(uint32_t address);
uint16_t gf1_address_low(uint32_t address);

uint8_t gf1_probe();
uint16_t gf1_find_card();
void gf1_init();
// Returns only when a card was found and initialised; otherwise prints the
// no-card message and ends the program.
void sound_card_startup();

// Puts the card-access state back to its value at program start.
void sound_reset_state();
