// Cost of the player's busiest ticks in the shipped module: the row tick and
// the effects tick that make the most port accesses over the whole song.
// Each benchmark replays that one timer interrupt from the records it
// started with. Two figures per tick, both as a fraction of the 20 ms
// between ticks:
//   host_fraction  the processor time measured here, with a bus that only
//                  counts (the demo's own computation);
//   bus_fraction   the port accesses at one ISA bus cycle (1 us) each, as
//                  the emulated PC charges them, which is what dominates on
//                  the real card.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "assets/asset_image.h"
#include "machine/pc.h"
#include "machine/pc_bus.h"
#include "player/player.h"
#include "player/timer.h"
#include "sound/gf1.h"
#include "support/quiet_bus.h"
#include "tools/assetio/assetio.h"

namespace {

constexpr double TICK_SECONDS = 0.02;

// Everything a tick reads and writes besides the song tables.
struct Records {
    PlayerState player;
    ChannelState channels[CHANNEL_COUNT];
    NoteScratch scratch;
    std::uint16_t accumulator;

    static Records take()
    {
        Records r;
        r.player = player_state;
        for (int c = 0; c < CHANNEL_COUNT; ++c)
            r.channels[c] = channel_states[c];
        r.scratch = note_scratch;
        r.accumulator = chain_accumulator;
        return r;
    }
    void put() const
    {
        player_state = player;
        for (int c = 0; c < CHANNEL_COUNT; ++c)
            channel_states[c] = channels[c];
        note_scratch = scratch;
        chain_accumulator = accumulator;
    }
};

struct BusiestTick {
    Records before{};
    std::uint64_t accesses = 0;
    int tick_number = -1;
};

struct Song {
    player_test::QuietBus bus;
    BusiestTick row, effects;
    int ticks = 0;
};

// Plays the song from music start to its end marker (at most ten minutes
// of ticks), keeping the records before the busiest row and effects ticks.
Song& song()
{
    static Song* s = [] {
        auto* s = new Song;
        machine::bind_pc_bus(&s->bus);
        assetio::load_embedded_assets(asset_image);
        sound_reset_state();
        player_reset_state();
        load_module();
        start_music();
        while (!player_state.song_ended && s->ticks < 30000) {
            const Records before = Records::take();
            const std::uint64_t start = s->bus.accesses;
            timer_handler();
            const std::uint64_t used = s->bus.accesses - start;
            // The tick that meets the end marker stops every voice instead
            // of decoding a row; it is not a row tick of the song.
            BusiestTick& kind = player_state.tick == 0 ? s->row : s->effects;
            if (used > kind.accesses && !player_state.song_ended)
                kind = BusiestTick{before, used, s->ticks};
            ++s->ticks;
        }
        return s;
    }();
    return *s;
}

void replay(benchmark::State& state, const BusiestTick& busiest)
{
    Song& s = song();
    machine::bind_pc_bus(&s.bus);
    for (auto _ : state) {
        busiest.before.put();
        timer_handler();
        benchmark::ClobberMemory();
    }
    const double bus_seconds = static_cast<double>(busiest.accesses) * machine::PORT_ACCESS_PS * 1e-12;
    state.counters["port_accesses"] = static_cast<double>(busiest.accesses);
    state.counters["bus_fraction"] = bus_seconds / TICK_SECONDS;
    state.counters["host_fraction"] =
        benchmark::Counter(TICK_SECONDS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["song_tick"] = busiest.tick_number;
}

void BM_WorstRowTick(benchmark::State& state) { replay(state, song().row); }
void BM_WorstEffectsTick(benchmark::State& state) { replay(state, song().effects); }

BENCHMARK(BM_WorstRowTick);
BENCHMARK(BM_WorstEffectsTick);

}  // namespace
