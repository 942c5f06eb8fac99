// The common ground of the player's tests: a recording bus with a card model
// behind it, and every demo record back at its program-start state.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "assets/asset_image.h"
#include "card_model.h"
#include "player/player.h"
#include "song_builder.h"
#include "sound/gf1.h"
#include "support/recording_bus.h"

namespace player_test {

class PlayerTest : public ::testing::Test {
protected:
    test_support::RecordingBus bus;
    CardModel card{bus};

    // Where rows_at() puts packed rows in the module.
    static constexpr std::uint16_t ROWS_AT = 0x0400;

    PlayerTest()
    {
        bus.hide_delay_reads = true;
        sound_reset_state();
        player_reset_state();
        std::memset(asset_image.module, 0, sizeof asset_image.module);
        asset_image.module_length = 0;
    }

    // Puts packed rows into an otherwise empty module and points read_pos at
    // the first of them.
    void rows_at(const std::vector<std::uint8_t>& rows, std::uint16_t at = ROWS_AT)
    {
        std::memcpy(asset_image.module + at, rows.data(), rows.size());
        asset_image.module_length = static_cast<std::uint16_t>(at + rows.size());
        player_state.read_pos = at;
    }

    void play(const std::vector<Entry>& entries)
    {
        rows_at(packed_row(entries));
        play_row();
    }

    // A sampled instrument placed straight into the song tables.
    InstrumentHeader& sampled(std::uint8_t i, std::uint32_t sample_addr, std::uint32_t length, std::uint8_t vol = 64,
                              std::uint32_t c2spd = 8363)
    {
        InstrumentHeader& h = song_tables.instruments[i];
        h.type = INSTRUMENT_SAMPLED;
        h.length = length;
        h.vol = vol;
        h.c2spd = c2spd;
        song_tables.sample_addrs[i] = sample_addr;
        return h;
    }

    std::vector<test_support::BusAccess> writes() const { return bus.writes(); }
};

}  // namespace player_test
