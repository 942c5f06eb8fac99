// The timer interrupt and song sequencing: music start and stop as port and
// vector sequences, ticks counted by speed, chaining to the previous
// handler, rows and orders, and the end of the song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/recording_bus.h"
#include "timer_song.h"

namespace {

using namespace timer_test;
using test_support::BusAccess;
using test_support::describe;
using test_support::in8;
using test_support::out8;
using test_support::RecordingBus;
using Sequence = std::vector<BusAccess>;

constexpr FarPointer BIOS_HANDLER{0xFEA5, 0xF000};
constexpr std::uint32_t BIOS_HANDLER_PACKED = 0xF000FEA5;

BusAccess eoi() { return out8(0x20, 0x20); }
BusAccess chain() { return {BusAccess::CallHandler, 0, BIOS_HANDLER_PACKED}; }

std::uint32_t packed(FarPointer p) { return (std::uint32_t{p.segment} << 16) | p.offset; }

// The far address of timer_handler's interrupt entry, as the bus gave it.
std::uint32_t handler_entry(const RecordingBus& bus)
{
    for (const auto& [address, routine] : bus.entries) {
        if (routine == &timer_handler)
            return address;
    }
    return 0;
}

// One timer interrupt, delivered through whatever vector 08h holds.
void interrupt(RecordingBus& bus)
{
    auto entry = bus.entries.find(packed(bus.vectors[8]));
    ASSERT_NE(entry, bus.entries.end()) << "vector 08h is not one of the demo's routines";
    entry->second();
}

// What one interrupt did: a row (row_counter moved) or the effects (voices
// selected), and how it ended.
struct TickTrace {
    bool row;
    bool effects;
    bool chained;
    bool eoi;
};

TickTrace traced_interrupt(RecordingBus& bus)
{
    bus.log.clear();
    std::uint8_t row_before = player_state.row_counter;
    std::uint16_t order_before = player_state.order_index;
    interrupt(bus);
    TickTrace t{};
    t.row = player_state.row_counter != row_before || player_state.order_index != order_before;
    t.effects = std::any_of(bus.log.begin(), bus.log.end(), [](const BusAccess& a) { return a.port == 0x312; });
    t.chained = std::count(bus.log.begin(), bus.log.end(), chain()) == 1;
    t.eoi = std::count(bus.log.begin(), bus.log.end(), eoi()) == 1;
    return t;
}

Sequence stop_voice(std::uint8_t v)
{
    Sequence s = {out8(0x312, v), out8(0x313, 0x00), out8(0x315, 0x02)};
    s.insert(s.end(), 7, in8(0x300, 0xFF));
    s.push_back(out8(0x315, 0x02));
    return s;
}

Sequence stop_all_voices()
{
    Sequence s;
    for (std::uint8_t v = 0; v < 32; ++v) {
        Sequence one = stop_voice(v);
        s.insert(s.end(), one.begin(), one.end());
    }
    return s;
}

class Timer : public ::testing::Test {
protected:
    void SetUp() override
    {
        load_song({1, 2, 0xFF}, 6);
        bus.vectors[8] = BIOS_HANDLER;
    }
    void TearDown() override { load_song({}, 0); }
    RecordingBus bus;
};

TEST_F(Timer, StartMusicSetsThePansThenHooksTheTimer)
{
    // Left channels 0..7, right 8..15, disabled 255, and the shipped
    // module's first four settings.
    const std::uint8_t settings[32] = {0,    9,    10,   3,    1,    7,    8,    15,   0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x1B, 0x7F, 0x80, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::uint8_t pans[32] = {0, 9,  10, 3, 1,  7,  8,  15, 15, 15, 15, 15, 15, 15, 15, 15,
                                   0, 11, 15, 0, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
    for (std::uint8_t v = 0; v < 32; ++v)
        song_tables.header[0x40 + v] = settings[v];
    player_state.event_mask = 0x04;  // left alone

    start_music();

    Sequence expected;
    for (std::uint8_t v = 0; v < 32; ++v) {
        expected.push_back(out8(0x312, v));
        expected.push_back(out8(0x313, 0x0C));
        expected.push_back(out8(0x315, pans[v]));
    }
    expected.push_back({BusAccess::GetVector, 0x08, BIOS_HANDLER_PACKED});
    expected.push_back({BusAccess::SetVector, 0x08, handler_entry(bus)});
    expected.push_back(out8(0x43, 0x34));
    expected.push_back(out8(0x40, 0x37));
    expected.push_back(out8(0x40, 0x5D));
    EXPECT_EQ(bus.log, expected) << describe(bus.log);
    EXPECT_NE(handler_entry(bus), 0u);

    EXPECT_EQ(player_state.speed, 6);
    EXPECT_EQ(player_state.read_pos, PATTERN_1);
    EXPECT_EQ(player_state.row_counter, 1);
    EXPECT_EQ(player_state.order_index, 0);
    EXPECT_EQ(player_state.tick, 0);
    EXPECT_EQ(player_state.event_mask, 0x04);
    EXPECT_EQ(old_timer_vector.segment, 0xF000);
    EXPECT_EQ(old_timer_vector.offset, 0xFEA5);
    EXPECT_EQ(timer_divisor, 23863);
}

TEST_F(Timer, StopMusicUnhooksFirstThenStopsEveryVoice)
{
    start_music();
    bus.log.clear();
    stop_music();
    Sequence expected = {
        {BusAccess::SetVector, 0x08, BIOS_HANDLER_PACKED}, out8(0x43, 0x34), out8(0x40, 0x00), out8(0x40, 0x00)};
    Sequence stops = stop_all_voices();
    expected.insert(expected.end(), stops.begin(), stops.end());
    EXPECT_EQ(bus.log, expected) << describe(bus.log);
    EXPECT_EQ(bus.vectors[8].segment, 0xF000);
    EXPECT_EQ(bus.vectors[8].offset, 0xFEA5);
}

// With speed s a row lasts s ticks and the first row comes on the s-th
// interrupt; speeds 0 and 1 decode a row on every tick and never run the
// effects.
TEST_F(Timer, RowsComeOnceInSpeedTicks)
{
    struct Case {
        const char* name;
        std::uint8_t speed;
        unsigned ticks;
    } cases[] = {
        {"speed 0", 0, 8},
        {"speed 1", 1, 8},
        {"speed 2", 2, 8},
        {"speed 255", 255, 3 * 255},
    };
    for (const Case& c : cases) {
        load_song({1, 2, 0xFF}, c.speed);
        bus.vectors[8] = BIOS_HANDLER;
        start_music();
        unsigned period = c.speed == 0 ? 1 : c.speed;
        for (unsigned k = 1; k <= c.ticks; ++k) {
            TickTrace t = traced_interrupt(bus);
            bool row_tick = k % period == 0;
            ASSERT_EQ(t.row, row_tick) << c.name << ", tick " << k;
            ASSERT_EQ(t.effects, !row_tick) << c.name << ", tick " << k;
        }
        EXPECT_EQ(player_state.row_counter, 1 + c.ticks / period) << c.name;
        EXPECT_EQ(player_state.tick, 0) << c.name;
    }
}

// The previous handler is called on the ticks where the running sum of
// 23863 carries out of 16 bits: exactly 23863 times in 65536 ticks; every
// other tick sends its own end of interrupt.
TEST_F(Timer, ChainsTheBiosHandler23863TimesIn65536Ticks)
{
    start_music();
    std::vector<unsigned> first_chains;
    unsigned chains = 0, eois = 0;
    for (unsigned k = 1; k <= 65536; ++k) {
        TickTrace t = traced_interrupt(bus);
        ASSERT_NE(t.chained, t.eoi) << "tick " << k;
        if (t.chained) {
            ++chains;
            if (first_chains.size() < 4)
                first_chains.push_back(k);
        } else {
            ++eois;
        }
    }
    EXPECT_EQ(chains, 23863u);
    EXPECT_EQ(eois, 65536u - 23863u);
    EXPECT_EQ(first_chains, (std::vector<unsigned>{3, 6, 9, 11}));
    EXPECT_EQ(chain_accumulator, 0);
}

// The handler runs with interrupts off from its first step on, the chained
// call included, and never turns them on itself (its return does).
TEST_F(Timer, HandlerKeepsInterruptsOff)
{
    start_music();
    for (unsigned k = 1; k <= 12; ++k) {
        bus.log.clear();
        interrupt(bus);
        ASSERT_FALSE(bus.log.empty());
        EXPECT_EQ(bus.log.front().kind, BusAccess::Cli) << "tick " << k;
        EXPECT_EQ(
            std::count_if(bus.log.begin(), bus.log.end(), [](const BusAccess& a) { return a.kind == BusAccess::Sti; }),
            0)
            << "tick " << k;
        EXPECT_TRUE(bus.log.back() == eoi() || bus.log.back() == chain()) << describe(bus.log);
    }
}

// A tick that arrives after the vector is set but before the divisor is
// (hook_timer's steps 2 to 5) adds 0: its own end of interrupt, no chaining.
TEST_F(Timer, TickBeforeTheDivisorIsSetDoesNotChain)
{
    player_state.speed = 6;
    timer_handler();
    EXPECT_EQ(bus.log.back(), eoi());
    EXPECT_TRUE(bus.handler_calls.empty());
    EXPECT_EQ(chain_accumulator, 0);
}

// advance_row on its own: rows within a pattern, order changes after the
// 64th row (also when B or C set row_counter to 64 during the row), and
// the forms of the end of the song.
TEST_F(Timer, AdvanceRowWalksRowsAndOrders)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> orders;
        std::uint8_t row_counter, order_index;  // before the row
        std::uint16_t read_pos;
        std::uint8_t want_row, want_order;
        std::uint16_t want_read_pos;
        bool want_ended;
    } cases[] = {
        {"a row within the pattern", {1, 2, 0xFF}, 1, 0, PATTERN_1, 2, 0, PATTERN_1 + 1, false},
        {"the 63rd row", {1, 2, 0xFF}, 63, 0, PATTERN_1 + 62, 64, 0, PATTERN_1 + 63, false},
        {"the 64th row starts the next order", {1, 2, 0xFF}, 64, 0, PATTERN_1 + 63, 1, 1, PATTERN_2, false},
        {"B or C on an early row: next order at its first row",
         {1, 2, 3, 0xFF},
         64,
         1,
         PATTERN_2 + 5,
         1,
         2,
         PATTERN_3,
         false},
        {"B00 wraps to order 0", {3, 2, 1, 0xFF}, 64, 0xFF, PATTERN_1 + 9, 1, 0, PATTERN_3, false},
        {"the end marker loads no pattern", {1, 0xFF}, 64, 0, PATTERN_1 + 63, 65, 1, PATTERN_1 + 64, true},
        {"a list without an end marker ends after its last order",
         {1, 2},
         64,
         1,
         PATTERN_2 + 63,
         65,
         2,
         PATTERN_2 + 64,
         true},
        {"a B target past the list ends the song", {1, 2, 0xFF}, 64, 9, PATTERN_1 + 3, 65, 10, PATTERN_1 + 4, true},
        {"order index 255 past a full list ends the song", std::vector<std::uint8_t>(255, 1), 64, 254, PATTERN_1 + 3,
         65, 255, PATTERN_1 + 4, true},
        {"a pattern without data starts as empty rows", {1, 7, 0xFF}, 64, 0, PATTERN_1 + 63, 1, 1, 0, false},
        {"a pattern beyond those present starts as empty rows", {1, 0xFE, 0xFF}, 64, 0, PATTERN_1 + 63, 1, 1, 0, false},
    };
    for (const Case& c : cases) {
        load_song(c.orders, 6);
        player_state.row_counter = c.row_counter;
        player_state.order_index = c.order_index;
        player_state.read_pos = c.read_pos;
        bus.log.clear();
        advance_row();
        EXPECT_EQ(player_state.row_counter, c.want_row) << c.name;
        EXPECT_EQ(player_state.order_index, c.want_order) << c.name;
        EXPECT_EQ(player_state.read_pos, c.want_read_pos) << c.name;
        EXPECT_EQ(player_state.song_ended != 0, c.want_ended) << c.name;
        // Empty rows write nothing to the card; the end stops every voice.
        EXPECT_EQ(bus.log, c.want_ended ? stop_all_voices() : Sequence{}) << c.name << "\n" << describe(bus.log);
    }
}

// Commands B and C, decoded by play_row, reach advance_row through
// row_counter and order_index: the order change comes right after their
// row, to B's target when there is one.
TEST_F(Timer, JumpAndBreakChangeTheOrderAfterTheirRow)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> orders;
        std::uint8_t row_counter, order_index;  // before the row
        std::vector<std::uint8_t> row;          // packed, at PATTERN_1
        std::uint8_t want_order;
        std::uint16_t want_read_pos;
        bool want_ended;
    } cases[] = {
        {"B02 on the first row", {1, 2, 3, 0xFF}, 1, 0, {0x80, 0x02, 0x02, 0x00}, 2, PATTERN_3, false},
        {"C on the first row", {1, 2, 3, 0xFF}, 1, 0, {0x80, 0x03, 0x10, 0x00}, 1, PATTERN_2, false},
        {"B and C on one row go to B's order",
         {1, 2, 3, 0xFF},
         1,
         0,
         {0x80, 0x02, 0x02, 0x81, 0x03, 0x00, 0x00},
         2,
         PATTERN_3,
         false},
        {"B on the 64th row still picks its target",
         {1, 2, 3, 0xFF},
         64,
         0,
         {0x80, 0x02, 0x02, 0x00},
         2,
         PATTERN_3,
         false},
        {"C on the 64th row: the next order as without it",
         {1, 2, 3, 0xFF},
         64,
         0,
         {0x80, 0x03, 0x01, 0x00},
         1,
         PATTERN_2,
         false},
        {"B00 with an empty memory goes to order 0",
         {2, 1, 3, 0xFF},
         5,
         1,
         {0x80, 0x02, 0x00, 0x00},
         0,
         PATTERN_2,
         false},
        {"a B target past the list ends the song",
         {1, 2, 3, 0xFF},
         1,
         0,
         {0x80, 0x02, 0x09, 0x00},
         9,
         PATTERN_1 + 4,
         true},
    };
    for (const Case& c : cases) {
        load_song(c.orders, 6);
        std::copy(c.row.begin(), c.row.end(), asset_image.module + PATTERN_1);
        player_state.row_counter = c.row_counter;
        player_state.order_index = c.order_index;
        player_state.read_pos = PATTERN_1;
        advance_row();
        EXPECT_EQ(player_state.order_index, c.want_order) << c.name;
        EXPECT_EQ(player_state.read_pos, c.want_read_pos) << c.name;
        EXPECT_EQ(player_state.row_counter, c.want_ended ? 65 : 1) << c.name;
        EXPECT_EQ(player_state.song_ended != 0, c.want_ended) << c.name;
    }
}

// A new speed from command A counts from the row after the one that set it.
TEST_F(Timer, NewSpeedCountsFromTheNextRow)
{
    load_song({1, 0xFF}, 1);
    const std::uint8_t first_row[] = {0x80, 0x01, 0x03, 0x00};  // A03
    std::copy(std::begin(first_row), std::end(first_row), asset_image.module + PATTERN_1);
    bus.vectors[8] = BIOS_HANDLER;
    start_music();
    std::vector<unsigned> row_ticks;
    for (unsigned k = 1; k <= 10; ++k) {
        if (traced_interrupt(bus).row)
            row_ticks.push_back(k);
    }
    EXPECT_EQ(row_ticks, (std::vector<unsigned>{1, 4, 7, 10}));
    EXPECT_EQ(player_state.speed, 3);
}

// An order naming a pattern without data plays 64 empty rows: no module
// byte is decoded, every row ends the channels' effects, then the next
// order follows.
TEST_F(Timer, PatternWithoutDataPlaysSixtyFourEmptyRows)
{
    load_song({9, 2, 0xFF}, 1);
    start_music();
    EXPECT_EQ(player_state.read_pos, 0);
    for (unsigned row = 1; row <= 64; ++row) {
        channel_states[3].effect = 4;
        bus.log.clear();
        advance_row();
        ASSERT_EQ(channel_states[3].effect, 0) << "row " << row;
        ASSERT_TRUE(bus.log.empty()) << "row " << row;
        ASSERT_EQ(player_state.read_pos, row < 64 ? 0 : PATTERN_2) << "row " << row;
    }
    EXPECT_EQ(player_state.order_index, 1);
    EXPECT_EQ(player_state.row_counter, 1);
}

// After the end marker the song holds: every voice is stopped once, no
// further pattern data is decoded and no row is counted, while the timer
// goes on ticking, chaining and running the effects, which the end has
// stopped (even one armed by the last row).
TEST_F(Timer, AfterTheEndTheSongHoldsInSilence)
{
    load_song({1, 0xFF}, 2);
    bus.vectors[8] = BIOS_HANDLER;
    start_music();
    const std::uint8_t last_row[] = {0x80, 0x04, 0x01, 0x00};  // channel 0: D01, a slide down
    std::copy(std::begin(last_row), std::end(last_row), asset_image.module + PATTERN_1 + 63);
    channel_states[0].volume = 40;
    player_state.row_counter = 64;
    player_state.read_pos = PATTERN_1 + 63;
    EXPECT_TRUE(traced_interrupt(bus).effects);
    bus.log.clear();
    interrupt(bus);  // the 64th row, then the end marker
    ASSERT_EQ(player_state.song_ended, 1);
    EXPECT_EQ(player_state.read_pos, PATTERN_1 + 67);
    Sequence stops = stop_all_voices();
    ASSERT_GE(bus.log.size(), stops.size() + 1);
    EXPECT_TRUE(std::equal(stops.begin(), stops.end(), bus.log.end() - 1 - static_cast<std::ptrdiff_t>(stops.size())))
        << describe(bus.log);

    // Ticks 3 to 1002 of the run.
    unsigned chains = 0;
    for (unsigned k = 0; k < 1000; ++k) {
        bus.log.clear();
        interrupt(bus);
        chains += static_cast<unsigned>(std::count(bus.log.begin(), bus.log.end(), chain()));
        for (const BusAccess& a : bus.log) {
            // Only voice selections reach the card now.
            if (a.kind == BusAccess::Out8 || a.kind == BusAccess::Out16) {
                ASSERT_TRUE(a.port == 0x312 || a.port == 0x20) << describe(a);
            }
        }
    }
    EXPECT_EQ(chains, 1002u * 23863u / 65536u);
    EXPECT_EQ(player_state.read_pos, PATTERN_1 + 67);
    EXPECT_EQ(player_state.row_counter, 65);
    EXPECT_EQ(player_state.order_index, 1);
    EXPECT_EQ(channel_states[0].volume, 40);
    EXPECT_EQ(channel_states[0].effect, 0);
}

// An order list that ends before it begins (end marker first, or OrdNum 0)
// holds from the first tick: nothing is decoded, and the timer still runs.
TEST_F(Timer, SongWithoutOrdersHoldsFromTheStart)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> orders;
    } cases[] = {
        {"end marker first", {0xFF, 1}},
        {"no orders", {}},
    };
    for (const Case& c : cases) {
        load_song(c.orders, 1);
        bus.vectors[8] = BIOS_HANDLER;
        bus.log.clear();
        start_music();
        EXPECT_EQ(player_state.song_ended, 1) << c.name;
        EXPECT_EQ(player_state.read_pos, 0) << c.name;
        // The pans, every voice stopped once, then the hook.
        Sequence stops = stop_all_voices();
        ASSERT_GE(bus.log.size(), 96 + stops.size());
        EXPECT_TRUE(std::equal(stops.begin(), stops.end(), bus.log.begin() + 96)) << c.name << "\n"
                                                                                  << describe(bus.log);
        EXPECT_EQ(packed(bus.vectors[8]), handler_entry(bus)) << c.name;
        for (unsigned k = 0; k < 10; ++k)
            interrupt(bus);
        EXPECT_EQ(player_state.row_counter, 1) << c.name;
        EXPECT_EQ(player_state.read_pos, 0) << c.name;
    }
}

}  // namespace
