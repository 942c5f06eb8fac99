// A tiny song for the timer and sequencer tests: an order list, pattern
// offsets and the header bytes the sequencer reads, with every pattern row
// empty (a lone 00h) unless a test writes its own rows.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "assets/asset_image.h"
#include "player/player.h"
#include "player/timer.h"
#include "sound/gf1.h"

namespace timer_test {

// Where each test pattern's packed rows begin in the module image.
inline constexpr std::uint16_t PATTERN_1 = 0x0100;
inline constexpr std::uint16_t PATTERN_2 = 0x0200;
inline constexpr std::uint16_t PATTERN_3 = 0x0300;

// Puts every record the timer reads or writes into its start state and
// lays out a song as load_module leaves it: the given order list (OrdNum =
// its length), the end marker in every entry after it, the initial speed,
// and data for patterns 1, 2 and 3 only.
inline void load_song(const std::vector<std::uint8_t>& orders, std::uint8_t speed)
{
    player_reset_state();
    sound_reset_state();
    std::memset(asset_image.module, 0, sizeof asset_image.module);
    asset_image.module_length = 0x1000;
    auto count = static_cast<std::uint16_t>(orders.size());
    song_tables.header[0x20] = static_cast<std::uint8_t>(count & 0xFF);
    song_tables.header[0x21] = static_cast<std::uint8_t>(count >> 8);
    song_tables.header[0x31] = speed;
    for (std::uint16_t i = 0; i < sizeof song_tables.orders; ++i) {
        song_tables.orders[i] = i < count ? orders[i] : 0xFF;
    }
    song_tables.pattern_offsets[1] = PATTERN_1;
    song_tables.pattern_offsets[2] = PATTERN_2;
    song_tables.pattern_offsets[3] = PATTERN_3;
}

}  // namespace timer_test
