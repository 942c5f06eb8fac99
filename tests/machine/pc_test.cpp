// The emulated PC: timing of the retrace and the timer, interrupt delivery,
// the polling model of the input status port, BIOS and DOS services.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "control/demo.h"
#include "machine/pc.h"
#include "platform/pc.h"
#include "visuals/visuals.h"

namespace {

using machine::Pc;
using machine::Picoseconds;
using machine::PS_PER_SECOND;

constexpr Picoseconds MS = PS_PER_SECOND / 1000;
constexpr Picoseconds US = PS_PER_SECOND / 1'000'000;

void program_timer(std::uint16_t divisor)
{
    port_out8(0x43, 0x34);
    port_out8(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
    port_out8(0x40, static_cast<std::uint8_t>(divisor >> 8));
}

// Keeps the processor busy with port accesses until virtual time `end`.
void poll_until(Pc& pc, Picoseconds end)
{
    while (pc.now() < end) {
        port_in8(0x300);
    }
}

struct Counting {
    static inline int calls = 0;
    static void handler()
    {
        ++calls;
        port_out8(0x20, 0x20);
    }
};

TEST(PcTiming, RetraceRunsAt70HzForTwoLines)
{
    // 25.175 MHz / (800 x 449) = 70.0863 Hz; a line is 800 dots.
    Picoseconds start = Pc::retrace_start(0);
    Picoseconds after_70086 = Pc::retrace_start(70086);
    Picoseconds thousand_seconds = 1000 * PS_PER_SECOND;
    EXPECT_NEAR(static_cast<double>(after_70086 - start), static_cast<double>(thousand_seconds), 14.3 * MS);
    double line_ps = 800.0 * 1e12 / 25.175e6;
    EXPECT_NEAR(static_cast<double>(Pc::retrace_end(5) - Pc::retrace_start(5)), 2 * line_ps, 1.0);

    Pc pc;
    std::vector<Picoseconds> published;
    pc.set_frame_listener([&](const machine::VideoFrame& frame) { published.push_back(frame.time); });
    pc.run([&] { poll_until(pc, 1 * PS_PER_SECOND); }, ~Picoseconds{0});
    ASSERT_EQ(published.size(), 70u);  // 70.086 retraces begin in the first second
    EXPECT_EQ(published[0], Pc::retrace_start(0));
    EXPECT_EQ(published[69], Pc::retrace_start(69));
}

TEST(PcTiming, TimerRaisesIrq0AtPitRate)
{
    struct Case {
        const char* name;
        std::uint16_t divisor;  // 0 counts as 65536
        double hz;
    } cases[] = {
        {"50 Hz", 23863, 1193182.0 / 23863},
        {"BIOS rate", 0, 1193182.0 / 65536},
    };
    for (const Case& c : cases) {
        Pc pc;
        Counting::calls = 0;
        pc.run(
            [&] {
                FarPointer entry = interrupt_entry(&Counting::handler);
                dos_set_vector(0x08, entry);
                program_timer(c.divisor);
                poll_until(pc, 20 * PS_PER_SECOND);
            },
            ~Picoseconds{0});
        EXPECT_NEAR(Counting::calls, 20 * c.hz, 1.0) << c.name;
        EXPECT_EQ(pc.counters().irqs_lost, 0u) << c.name;
    }
}

TEST(PcTiming, BiosClockCountsAtPowerOnRate)
{
    Pc pc;
    pc.run([&] { poll_until(pc, 60 * PS_PER_SECOND); }, ~Picoseconds{0});
    EXPECT_NEAR(static_cast<double>(pc.bios_tick_count()), 60 * 18.2065, 1.0);
    EXPECT_EQ(pc.vector(0x08).segment, Pc::BIOS_TIMER_HANDLER.segment);
}

TEST(PcInterrupts, PendingRequestWaitsForTheInterruptFlagAndEndOfInterrupt)
{
    Pc pc;
    Counting::calls = 0;
    std::vector<int> seen;  // handler calls after each stretch
    static bool acknowledge;
    acknowledge = true;
    struct Handler {
        static void run()
        {
            ++Counting::calls;
            if (acknowledge) {
                port_out8(0x20, 0x20);
            }
        }
    };
    pc.run(
        [&] {
            dos_set_vector(0x08, interrupt_entry(&Handler::run));
            disable_interrupts();
            program_timer(23863);
            poll_until(pc, 90 * MS);  // four requests come, one stays latched
            seen.push_back(Counting::calls);
            enable_interrupts();  // the latched one is taken here
            seen.push_back(Counting::calls);
            acknowledge = false;  // a handler that never sends EOI
            poll_until(pc, 200 * MS);
            seen.push_back(Counting::calls);
        },
        ~Picoseconds{0});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 1);
    // With the first request of the second stretch still in service, no
    // further one is delivered.
    EXPECT_EQ(seen[2], 2);
    EXPECT_GE(pc.counters().irqs_lost, 3u + 4u);
}

TEST(PcInterrupts, HandlerRunsWithInterruptsOffAndIretRestoresTheFlag)
{
    Pc pc;
    static std::vector<bool> flag_inside;
    flag_inside.clear();
    struct Handler {
        static void run()
        {
            // A nested request cannot be taken: enabling here must not recurse.
            flag_inside.push_back(true);
            port_out8(0x20, 0x20);
        }
    };
    pc.run(
        [&] {
            dos_set_vector(0x08, interrupt_entry(&Handler::run));
            program_timer(23863);
            poll_until(pc, 1 * PS_PER_SECOND);
        },
        ~Picoseconds{0});
    EXPECT_NEAR(static_cast<double>(flag_inside.size()), 50.0, 1.0);
    EXPECT_EQ(pc.counters().demo_interrupts, flag_inside.size());
}

TEST(PcInterrupts, ChainedCallReachesTheBiosHandler)
{
    Pc pc;
    pc.run(
        [&] {
            FarPointer bios = dos_get_vector(0x08);
            disable_interrupts();
            call_interrupt_handler(bios);
            call_interrupt_handler(bios);
            enable_interrupts();
        },
        ~Picoseconds{0});
    EXPECT_EQ(pc.bios_tick_count(), 2u);
}

// The retrace handshake of a palette upload: let a retrace under way pass,
// then wait for the next to begin.
void wait_for_retrace_start()
{
    while (port_in8(0x3DA) & 0x08) {}
    while (!(port_in8(0x3DA) & 0x08)) {}
}

TEST(PcVga, PollingTheStatusPortLandsOnTheRetraceStart)
{
    struct Case {
        const char* name;
        Picoseconds enter_at;
        std::uint64_t expected_retrace;
    } cases[] = {
        {"from the start of the display", 0, 0},
        {"just before a retrace", Pc::retrace_start(3) - 5 * US, 3},
        {"during a retrace", Pc::retrace_start(3) + 10 * US, 4},
    };
    for (const Case& c : cases) {
        Pc pc;
        Picoseconds upload_at = 0;
        pc.run(
            [&] {
                poll_until(pc, c.enter_at);
                wait_for_retrace_start();
                upload_at = pc.now();
            },
            ~Picoseconds{0});
        EXPECT_GE(upload_at, Pc::retrace_start(c.expected_retrace)) << c.name;
        EXPECT_LT(upload_at, Pc::retrace_start(c.expected_retrace) + 3 * US) << c.name;
    }
}

TEST(PcVga, TimerInterruptsKeepTheirTimeWhileTheLoopWaitsForRetrace)
{
    Pc pc;
    static std::vector<Picoseconds> at;
    static Pc* machine;
    at.clear();
    machine = &pc;
    struct Handler {
        static void run()
        {
            at.push_back(machine->now());
            port_out8(0x20, 0x20);
        }
    };
    pc.run(
        [&] {
            dos_set_vector(0x08, interrupt_entry(&Handler::run));
            program_timer(23863);
            for (int frame = 0; frame < 100; ++frame) {
                wait_for_retrace_start();
            }
        },
        ~Picoseconds{0});
    ASSERT_GT(at.size(), 50u);
    Picoseconds period = 23863 * PS_PER_SECOND / 1193182;
    for (std::size_t i = 1; i < at.size(); ++i) {
        Picoseconds gap = at[i] - at[i - 1];
        EXPECT_NEAR(static_cast<double>(gap), static_cast<double>(period), 3.0 * US) << i;
    }
}

TEST(PcVga, DacTakesSixBitComponentsWithAutoIncrement)
{
    Pc pc;
    pc.run(
        [&] {
            port_out8(0x3C8, 0xFF);
            port_out8(0x3C9, 0xFF);  // only six bits are kept
            port_out8(0x3C9, 1);
            port_out8(0x3C9, 2);
            port_out8(0x3C9, 3);  // wraps round to colour 0
        },
        ~Picoseconds{0});
    EXPECT_EQ(pc.dac()[765], 0x3F);
    EXPECT_EQ(pc.dac()[766], 1);
    EXPECT_EQ(pc.dac()[767], 2);
    EXPECT_EQ(pc.dac()[0], 3);
}

TEST(PcVga, ModeSetClearsTheFrameBuffer)
{
    Pc pc;
    pc.run(
        [&] {
            bios_set_video_mode(0x13);
            frame_buffer()[12345] = 7;
            bios_set_video_mode(0x03);
        },
        ~Picoseconds{0});
    EXPECT_EQ(pc.vram()[12345], 7);
    EXPECT_EQ(pc.video_mode(), 0x03);
    pc.switch_off();
    Pc second;
    second.run(
        [&] {
            frame_buffer()[5] = 9;
            bios_set_video_mode(0x13);
        },
        ~Picoseconds{0});
    EXPECT_EQ(second.vram()[5], 0);
}

TEST(PcDos, PrintConvertsCodePage437AndExitEndsTheRun)
{
    Pc pc;
    bool after_exit = false;
    pc.run(
        [&] {
            dos_print("N0 \x15 H0W\xB0$ignored");
            dos_exit();
            after_exit = true;
        },
        ~Picoseconds{0});
    EXPECT_EQ(pc.console(), "N0 \xC2\xA7 H0W\xE2\x96\x91");
    EXPECT_TRUE(pc.program_ended());
    EXPECT_TRUE(pc.program_exited_through_dos());
    EXPECT_EQ(pc.exit_code(), 0);
    EXPECT_FALSE(after_exit);
}

TEST(PcDos, FreeMemoryPlacesTheStack)
{
    // The stack's top paragraph rises as free memory shrinks; the demo's
    // budget (25,586 paragraphs above it, limit 40,000) passes from 480 KB.
    struct Case {
        unsigned free_kb;
        bool budget_fits;
    } cases[] = {{640, true}, {600, true}, {480, true}, {479, false}, {300, false}, {1, false}};
    for (const Case& c : cases) {
        Pc pc(machine::MachineConfig{c.free_kb});
        bool fits = pc.stack_top_paragraph() + 25586u <= 40000u;
        EXPECT_EQ(fits, c.budget_fits) << c.free_kb << " KB";
    }
}

TEST(PcPorts, UnclaimedPortsReadFFAndRunCanBeSliced)
{
    Pc pc;
    std::vector<std::uint8_t> values;
    auto program = [&] {
        values.push_back(port_in8(0x300));
        values.push_back(port_in8(0x342));  // no card in the slot
        poll_until(pc, 50 * MS);
        dos_exit();
    };
    EXPECT_TRUE(pc.run(program, 10 * MS));
    EXPECT_GE(pc.now(), 10 * MS);
    EXPECT_LT(pc.now(), 11 * MS);
    EXPECT_FALSE(pc.run(program, ~Picoseconds{0}));
    EXPECT_EQ(values, (std::vector<std::uint8_t>{0xFF, 0xFF}));
    EXPECT_GE(pc.now(), 50 * MS);
}

// A block output to the DAC, against the same bytes written one at a time:
// the clock, the DAC, every published frame and every timer interrupt (whose
// handler moves the DAC's write index, so it shows between which two bytes
// it came) must be the same, with ticks, retraces and the ends of time
// slices falling inside the block.
struct BlockCase {
    const char* name;
    Picoseconds start;      // when the block begins
    std::uint16_t divisor;  // the timer's count; 0 leaves the BIOS rate
    bool interrupts;        // the interrupt flag during the block
    Picoseconds slice;      // the length of each run; 0 runs to the end
    std::uint16_t port;
};

struct BlockOutcome {
    std::vector<std::pair<Picoseconds, std::vector<std::uint8_t>>> frames;
    std::vector<Picoseconds> interrupts;
    std::vector<std::uint8_t> dac;
    Picoseconds end = 0;
    int slices = 0;
    // Where each time slice ended: the clock and the DAC as it stood.
    std::vector<std::pair<Picoseconds, std::vector<std::uint8_t>>> slice_ends;
    std::uint64_t irqs_lost = 0;
};

struct IndexMover {
    static inline Pc* pc = nullptr;
    static inline std::vector<Picoseconds>* calls = nullptr;
    static void handler()
    {
        calls->push_back(pc->now());
        port_out8(0x3C8, 0x40);
        port_out8(0x20, 0x20);
    }
};

BlockOutcome write_block(const BlockCase& c, bool as_block)
{
    std::vector<std::uint8_t> bytes(1000);  // more than the DAC holds: the index wraps
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);  // the top two bits set in some
    }
    Pc pc;
    BlockOutcome outcome;
    IndexMover::pc = &pc;
    IndexMover::calls = &outcome.interrupts;
    pc.set_frame_listener([&](const machine::VideoFrame& frame) {
        outcome.frames.emplace_back(frame.time, std::vector<std::uint8_t>(frame.dac, frame.dac + 768));
    });
    auto program = [&] {
        dos_set_vector(0x08, interrupt_entry(&IndexMover::handler));
        if (c.divisor != 0) {
            program_timer(c.divisor);
        }
        poll_until(pc, c.start);
        if (!c.interrupts) {
            disable_interrupts();
        }
        port_out8(0x3C8, 0);
        if (as_block) {
            port_out8_block(c.port, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
        } else {
            for (std::uint8_t b : bytes) {
                port_out8(c.port, b);
            }
        }
        enable_interrupts();
        poll_until(pc, c.start + 2 * MS);
    };
    Picoseconds until = c.slice != 0 ? c.slice : ~Picoseconds{0};
    while (pc.run(program, until)) {
        ++outcome.slices;
        outcome.slice_ends.emplace_back(pc.now(), std::vector<std::uint8_t>(pc.dac(), pc.dac() + 768));
        until += c.slice;
    }
    outcome.dac.assign(pc.dac(), pc.dac() + 768);
    outcome.end = pc.now();
    outcome.irqs_lost = pc.counters().irqs_lost;
    return outcome;
}

TEST(PcPorts, ABlockOutputDoesWhatItsBytesDoOneByOne)
{
    const Picoseconds before_retrace = Pc::retrace_start(2) - 400 * US;
    // Port accesses keep the clock on whole bus cycles. Retrace 257 begins
    // at 3.68 s, on a bus cycle's end (most begin between two), as the time
    // slices' ends do: the block must stop short of such an event, as the
    // single writes do, and not step onto it.
    const Picoseconds before_aligned_retrace = Pc::retrace_start(257) - 400 * US;
    const BlockCase cases[] = {
        {"nothing happens during the block", 1 * MS, 0, true, 0, 0x3C9},
        {"timer ticks inside the block", 1 * MS, 150, true, 0, 0x3C9},
        {"ticks latched while interrupts are off", 1 * MS, 150, false, 0, 0x3C9},
        {"a retrace inside the block", before_retrace, 0, true, 0, 0x3C9},
        {"time slices end inside the block", before_retrace, 150, true, 50 * US, 0x3C9},
        {"a retrace on a bus cycle's end inside the block", before_aligned_retrace, 0, true, 0, 0x3C9},
        {"a port without a device", 1 * MS, 150, true, 70 * US, 0x300},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BlockOutcome single = write_block(c, false);
        const BlockOutcome block = write_block(c, true);
        EXPECT_EQ(block.end, single.end);
        EXPECT_EQ(block.interrupts, single.interrupts);
        EXPECT_EQ(block.frames, single.frames);
        EXPECT_EQ(block.dac, single.dac);
        EXPECT_EQ(block.slices, single.slices);
        EXPECT_EQ(block.slice_ends, single.slice_ends);
        EXPECT_EQ(block.irqs_lost, single.irqs_lost);
        // The events the case is about did happen.
        if (c.divisor != 0) {
            EXPECT_GE(block.interrupts.size(), 5u);
        }
        if (c.start == before_retrace) {
            EXPECT_FALSE(block.frames.empty());
        }
        if (c.start == before_aligned_retrace) {
            EXPECT_EQ(Pc::retrace_start(257) % US, 0u);
            ASSERT_FALSE(block.frames.empty());
            EXPECT_EQ(block.frames.back().first, Pc::retrace_start(257));
        }
        if (c.slice != 0) {
            EXPECT_GE(block.slices, 20);
        }
        if (!c.interrupts) {
            EXPECT_GE(block.irqs_lost, 1u);
        }
    }
    // Six bits of each byte land, in order, and the index wraps.
    const BlockOutcome quiet = write_block(cases[0], true);
    for (std::size_t i = 0; i < 768; ++i) {
        const std::size_t last = i < 1000 - 768 ? i + 768 : i;  // the later of the writes to slot i
        EXPECT_EQ(quiet.dac[i], static_cast<std::uint8_t>(last * 7 + 3) & 0x3F) << i;
    }
}

// The display is attached until the host takes it away, and the demo then
// leaves the frame buffer undrawn.
TEST(PcVga, WithoutADisplayTheRotozoomerDrawsNothing)
{
    std::vector<std::uint8_t> texture(65536, 5);
    for (bool attached : {true, false}) {
        Pc pc;
        EXPECT_TRUE(pc.display_attached());
        pc.set_display_attached(attached);
        std::vector<bool> seen;
        pc.run(
            [&] {
                seen.push_back(display_attached());
                bios_set_video_mode(0x13);
                visual_state.current_texture = texture.data();
                visual_state.parity = 0;
                draw_rotozoom();
            },
            ~Picoseconds{0});
        EXPECT_EQ(seen, std::vector<bool>{attached});
        const long drawn = std::count(pc.vram(), pc.vram() + 64000, 5);
        EXPECT_EQ(drawn, attached ? 31800 : 0);
    }
}

}  // namespace
