// The look-ahead: the command X events read from the module ahead of the
// player are those the song then plays, at the ticks it plays them and to
// within a few microseconds at their moments.
#include <gtest/gtest.h>

#include <vector>

#include "app/run/seek.h"
#include "app/run/song_ahead.h"

namespace {

using machine::Picoseconds;
constexpr Picoseconds SECOND = machine::PS_PER_SECOND;

TEST(SongAhead, TheComingEventsAreThoseTheSongThenPlays)
{
    constexpr std::uint32_t TICKS = 60;  // over a second
    // Moments in the song: its first rows, a pattern's turn to the next
    // order, the middle of a page, the last rows before the end.
    for (Picoseconds at : {SECOND / 2, 10 * SECOND + SECOND / 3, 30 * SECOND, 59 * SECOND + SECOND / 2}) {
        SCOPED_TRACE(at);
        app::Replay replay(app::SessionOptions{}, true);
        ASSERT_TRUE(replay.seek(at));
        const app::SyncProbe& probe = *replay.probe();
        ASSERT_TRUE(probe.last_row().played);
        ASSERT_GT(probe.tick_period(), 0u);
        const std::uint64_t next_tick = probe.ticks() + 1;
        const std::vector<app::SyncEvent> coming =
            app::coming_events(TICKS, next_tick, probe.last_tick_time() + probe.tick_period(), probe.tick_period());
        const std::size_t played_before = probe.events().size();
        replay.session().run_until(probe.last_tick_time() + (TICKS + 1) * probe.tick_period() - 1);

        std::vector<app::SyncEvent> played;
        for (std::size_t i = played_before; i < probe.events().size(); ++i) {
            if (probe.events()[i].tick < next_tick + TICKS) {
                played.push_back(probe.events()[i]);
            }
        }
        ASSERT_FALSE(played.empty()) << "no events in the stretch";
        ASSERT_EQ(coming.size(), played.size());
        for (std::size_t i = 0; i < played.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(coming[i].tick, played[i].tick);
            // The timer's rate is not whole picoseconds, and the processor
            // takes the interrupt once interrupts are enabled again: the
            // moment played is a little later than the timer's own.
            EXPECT_NEAR(static_cast<double>(coming[i].time), static_cast<double>(played[i].time), 5e6);
            EXPECT_EQ(coming[i].order, played[i].order);
            EXPECT_EQ(coming[i].pattern, played[i].pattern);
            EXPECT_EQ(coming[i].row, played[i].row);
            EXPECT_EQ(coming[i].channel, played[i].channel);
            EXPECT_EQ(coming[i].bits, played[i].bits);
        }
    }
}

}  // namespace
