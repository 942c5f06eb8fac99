// What the player writes to a voice: the values for its volume and its
// pitch, and the addresses of a note start.
#pragma once

#include <stdint.h>

#include "player/player.h"

// volume is 0..64 wherever the player sets it.
inline uint16_t volume_value(uint8_t volume) { return volume_table[volume]; }

// Frequency Control for a period: 96145 / period, the 16-bit quotient. A
// period is never below 2 here (a note start keeps it within 2..65535, the
// effects within 20..3328), so the quotient always fits its 16 bits.
inline uint16_t frequency_value(uint16_t period) { return static_cast<uint16_t>(FREQUENCY_NUMERATOR / period); }

// The three DRAM addresses of a note start, from note_scratch: start_addr,
// loop_addr, end_addr, through the card's register access.
void gf1_set_addresses();
