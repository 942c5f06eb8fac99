// The timer in the emulated PC: at 50 Hz for the length of the playback,
// the BIOS clock keeps its 18.2 Hz average, and afterwards the PIT and the
// vector are back as they were.
#include <gtest/gtest.h>

#include <cstdint>

#include "machine/pc.h"
#include "platform/pc.h"
#include "timer_song.h"

namespace {

using machine::Pc;
using machine::Picoseconds;
using machine::PS_PER_SECOND;

// Waits on the retrace status port, which costs no host time while it
// still takes every timer interrupt at its moment.
void idle_until(Pc& pc, Picoseconds end)
{
    while (pc.now() < end) {
        (void)port_in8(0x3DA);
    }
}

TEST(TimerInThePc, BiosClockKeepsItsAverageThroughThePlayback)
{
    timer_test::load_song({1, 2, 3, 0xFF}, 2);
    Pc pc;
    std::uint32_t bios_before = 0, bios_during = 0;
    std::uint64_t interrupts_during = 0;
    Picoseconds hooked = 0, unhooked = 0;
    pc.run_to_end([&] {
        idle_until(pc, PS_PER_SECOND);  // the BIOS rate first
        bios_before = pc.bios_tick_count();
        start_music();
        hooked = pc.now();
        EXPECT_EQ(pc.pit_divisor(), 23863);
        idle_until(pc, hooked + 600 * PS_PER_SECOND);
        stop_music();
        unhooked = pc.now();
        bios_during = pc.bios_tick_count() - bios_before;
        interrupts_during = pc.counters().demo_interrupts;
        EXPECT_EQ(pc.pit_divisor(), 0);
        EXPECT_EQ(pc.vector(0x08).segment, Pc::BIOS_TIMER_HANDLER.segment);
        EXPECT_EQ(pc.vector(0x08).offset, Pc::BIOS_TIMER_HANDLER.offset);
        idle_until(pc, unhooked + 100 * PS_PER_SECOND);
    });
    double seconds = static_cast<double>(unhooked - hooked) / static_cast<double>(PS_PER_SECOND);
    // 50 ticks a second, and the previous handler on exactly 23863 of every
    // 65536 of them: the running sum starts at 0.
    EXPECT_NEAR(static_cast<double>(interrupts_during) / seconds, 1193182.0 / 23863, 0.01);
    EXPECT_EQ(bios_during, interrupts_during * 23863 / 65536);
    EXPECT_NEAR(bios_during / seconds, 1193182.0 / 65536, 0.01);
    EXPECT_EQ(pc.counters().irqs_lost, 0u);
    // After the unhook the BIOS counts on at its own rate.
    std::uint32_t bios_after = pc.bios_tick_count() - bios_before - bios_during;
    EXPECT_NEAR(bios_after, 100 * 1193182.0 / 65536, 1.0);
    timer_test::load_song({}, 0);
}

}  // namespace
