// The per-tick effects: slides and vibrato between rows, their limits and
// their signed compares.
#include <functional>
#include <vector>

#include "player_fixture.h"

namespace player_test {
namespace {

using test_support::BusAccess;
using test_support::describe;
using test_support::out8;

// Adds nothing to PlayerTest. TEST_F takes the suite name from the class, so these tests are
// listed and filtered under their own name.
class EffectsTest : public PlayerTest {};

// Compares the whole write log, so one extra register write from channels 1 to 3, a select out of
// ascending order or a select above 15 fails the test.
TEST_F(EffectsTest, EveryTickSelectsVoicesZeroToFifteenOnly)
{
    // Effects other than D, E, F, G and H, and every effect of channels
    // 16..31, only get their voice selected (channels 0..15) or nothing.
    channel_states[1].effect = 1;   // A
    channel_states[2].effect = 19;  // S
    channel_states[3].effect = 24;  // X
    // Both states would visibly move if their channel were processed: E would take the period from
    // 500 to 505, and D on channel 31 the volume from 10 to 15.
    channel_states[20] = ChannelState{.volume = 10, .period = 500, .step = 5, .effect = 5};
    channel_states[31] = ChannelState{.volume = 10, .step = 5, .effect = 4};
    update_effects();

    std::vector<BusAccess> selects;
    for (std::uint8_t v = 0; v < 16; ++v)
        selects.push_back(out8(0x312, v));
    EXPECT_EQ(writes(), selects) << describe(writes());
    EXPECT_EQ(channel_states[20].period, 500);
    EXPECT_EQ(channel_states[31].volume, 10);
}

// Table-driven: each case puts one state into channel 4, runs some ticks, then checks both the
// stored state and what voice 4 of the card model received. The two can differ on purpose, as with
// H, where the register holds the offset pitch and the state keeps the centre.
TEST_F(EffectsTest, SlidesAndVibrato)
{
    struct Case {
        const char* name;
        ChannelState before;
        int ticks;
        std::function<void(const ChannelState&, const CardModel::Voice&)> check;
    };
    using V = CardModel::Voice;
    using C = ChannelState;
    const Case cases[] = {
        // D: the register is written on every tick, also at the limits.
        {"D up stops at 64",
         {.volume = 63, .step = 1, .effect = 4},
         3,
         [](const C& ch, const V& v) {
             // 63 + 1 reaches 64 on the first tick. The other two ticks are held there but still
             // write the register, hence the count of 3.
             EXPECT_EQ(ch.volume, 64);
             EXPECT_EQ(v.reg(0x09), 0xEFF1);
             EXPECT_EQ(v.count(0x09), 3);
         }},
        {"D down stops at 0",
         {.volume = 6, .step = -4, .effect = 4},
         3,
         [](const C& ch, const V& v) {
             // The volume runs 6, 2, then -2 held at 0, and stays at 0. The sum has to be judged
             // as signed, or -2 would look like a large volume.
             EXPECT_EQ(ch.volume, 0);
             EXPECT_EQ(v.reg(0x09), 0x0000);
             EXPECT_EQ(v.count(0x09), 3);
         }},
        {"D moves a step per tick",
         {.volume = 10, .step = 3, .effect = 4},
         2,
         [](const C& ch, const V& v) {
             EXPECT_EQ(ch.volume, 16);
             EXPECT_EQ(v.reg(0x09), 0xD1F1);
             // A volume slide must leave the frequency register alone.
             EXPECT_EQ(v.count(0x01), 0);
         }},
        // E and F: limited to 20..3328, frequency from the limited period.
        {"E moves a step per tick",
         {.period = 1000, .step = 16, .effect = 5},
         2,
         [](const C& ch, const V& v) {
             EXPECT_EQ(ch.period, 1032);
             // Expected frequencies are 96145 divided by the period, truncated as integers: here
             // 93.
             EXPECT_EQ(v.reg(0x01), 96145 / 1032);
             EXPECT_EQ(v.count(0x01), 2);
         }},
        {"E stops at 3328",
         {.period = 3300, .step = 16, .effect = 5},
         2,
         [](const C& ch, const V& v) {
             // 3300 goes to 3316, then 3332 is cut to 3328. The frequency comes from the cut
             // value: 96145 / 3328 truncates to 28.
             EXPECT_EQ(ch.period, 3328);
             EXPECT_EQ(v.reg(0x01), 28);
         }},
        {"F stops at 20",
         {.period = 30, .step = -16, .effect = 6},
         1,
         [](const C& ch, const V& v) {
             // 30 - 16 is 14, below the lower limit, so the period becomes 20.
             EXPECT_EQ(ch.period, 20);
             EXPECT_EQ(v.reg(0x01), 4807);
         }},
        {"a period of 32768 or more counts as negative",
         {.period = 40000, .step = 1, .effect = 5},
         1,
         [](const C& ch, const V&) { EXPECT_EQ(ch.period, 20); }},
        {"E wraps in 16 bits",
         {.period = 65530, .step = 10, .effect = 5},
         1,
         [](const C& ch, const V&) { EXPECT_EQ(ch.period, 20) << "65540 wraps to 4"; }},
        // G: toward base_period, never past it.
        {"G up stops on the target",
         {.period = 100, .base_period = 110, .step = 4, .effect = 7},
         4,
         [](const C& ch, const V& v) {
             // The period runs 100, 104, 108, then 112 is pulled back to 110. The fourth tick
             // starts on the target and still writes the register.
             EXPECT_EQ(ch.period, 110);
             EXPECT_EQ(v.reg(0x01), 96145 / 110);
             EXPECT_EQ(v.count(0x01), 4);
         }},
        {"G down stops on the target",
         {.period = 120, .base_period = 110, .step = -4, .effect = 7},
         2,
         [](const C& ch, const V&) { EXPECT_EQ(ch.period, 112); }},
        {"G down reaches the target",
         {.period = 120, .base_period = 110, .step = -4, .effect = 7},
         3,
         [](const C& ch, const V&) { EXPECT_EQ(ch.period, 110); }},
        {"G up that would land one past the target stops on it",
         {.period = 103, .base_period = 110, .step = 4, .effect = 7},
         2,
         [](const C& ch, const V& v) {
             EXPECT_EQ(ch.period, 110) << "107 + 4 is 111";
             EXPECT_EQ(v.reg(0x01), 96145 / 110);
         }},
        {"G down that would land one past the target stops on it",
         {.period = 117, .base_period = 110, .step = -4, .effect = 7},
         2,
         [](const C& ch, const V& v) {
             EXPECT_EQ(ch.period, 110) << "113 - 4 is 109";
             EXPECT_EQ(v.reg(0x01), 96145 / 110);
         }},
        {"G with step 0 below the target jumps to it",
         {.period = 100, .base_period = 110, .effect = 7},
         1,
         [](const C& ch, const V&) { EXPECT_EQ(ch.period, 110); }},
        {"G with step 0 above the target stays",
         {.period = 120, .base_period = 110, .effect = 7},
         1,
         [](const C& ch, const V& v) {
             // The two step 0 cases fit the downward rule: a result at or below the target becomes
             // the target, so 100 jumps to 110 while 120 stays. The register is written even
             // though the period did not change.
             EXPECT_EQ(ch.period, 120);
             EXPECT_EQ(v.count(0x01), 1);
         }},
        {"G compares signed",
         {.period = 100, .base_period = 40000, .step = 4, .effect = 7},
         1,
         [](const C& ch, const V&) { EXPECT_EQ(ch.period, 20) << "104 is past a negative target"; }},
        // H: around base_period, the period resting at the centre.
        {"H depth 0 keeps the pitch and moves on",
         {.base_period = 300, .effect = 8, .vib_pos = 10, .vib_speed = 5},
         2,
         [](const C& ch, const V& v) {
             // The case sets no period, so the 300 comes from base_period. The position still
             // advances by 5 per tick, from 10 to 20.
             EXPECT_EQ(ch.period, 300);
             EXPECT_EQ(ch.vib_pos, 20);
             EXPECT_EQ(v.reg(0x01), 96145 / 300);
             EXPECT_EQ(v.count(0x01), 2);
         }},
        {"H depth 15 at the trough is -30",
         {.base_period = 428, .effect = 8, .vib_pos = 48, .vib_speed = 1, .vib_depth = 15},
         1,
         [](const C& ch, const V& v) {
             // 428 - 30 is 398. The trough gives -30 but the crest +29, which fits a shift that
             // rounds down on both sides of zero.
             EXPECT_EQ(v.reg(0x01), 96145 / 398);
             EXPECT_EQ(ch.period, 428);
             EXPECT_EQ(ch.vib_pos, 49);
         }},
        {"H depth 15 at the crest is +29",
         {.base_period = 428, .effect = 8, .vib_pos = 16, .vib_depth = 15},
         1,
         [](const C&, const V& v) { EXPECT_EQ(v.reg(0x01), 96145 / 457); }},
        {"H rounds toward minus infinity",
         {.base_period = 100, .effect = 8, .vib_pos = 33, .vib_depth = 1},
         1,
         [](const C&, const V& v) { EXPECT_EQ(v.reg(0x01), 96145 / 99) << "-24 >> 7 is -1"; }},
        {"H looks up before it advances",
         {.base_period = 428, .effect = 8, .vib_speed = 16, .vib_depth = 15},
         1,
         [](const C& ch, const V& v) {
             // Position 0 has no offset, so the centre 428 sounds. Advancing first would read
             // position 16, the crest, and give 96145 / 457 instead.
             EXPECT_EQ(v.reg(0x01), 96145 / 428);
             EXPECT_EQ(ch.vib_pos, 16);
         }},
        {"H position wraps at 64",
         {.base_period = 428, .effect = 8, .vib_pos = 60, .vib_speed = 8},
         1,
         [](const C& ch, const V&) { EXPECT_EQ(ch.vib_pos, 4); }},
        {"H is limited like the slides",
         {.base_period = 25, .effect = 8, .vib_pos = 48, .vib_depth = 15},
         1,
         [](const C& ch, const V& v) {
             // 25 - 30 is -5, limited to 20 for the register only. The stored period keeps the
             // centre 25, outside the reach of the offset.
             EXPECT_EQ(v.reg(0x01), 96145 / 20);
             EXPECT_EQ(ch.period, 25);
         }},
        {"H on a negative centre",
         {.base_period = 40000, .effect = 8, .vib_depth = 15},
         1,
         [](const C& ch, const V& v) {
             // 40000 read as a signed 16-bit value is -25536, so the sounding period is limited to
             // 20 while the stored one keeps its bits.
             EXPECT_EQ(v.reg(0x01), 96145 / 20);
             EXPECT_EQ(ch.period, 40000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player_reset_state();
        // Clears the write counts right before the ticks, so the checks count only this case's
        // writes. The model's latched voice and register survive the reset, which is harmless here
        // because each tick selects its voices anew.
        card.reset();
        channel_states[4] = c.before;
        for (int t = 0; t < c.ticks; ++t) {
            update_effects();
        }
        c.check(channel_states[4], card.voices[4]);
        // Sixteen selects per tick, whichever effect channel 4 runs.
        EXPECT_EQ(card.voice_selects, 16 * c.ticks);
    }
}

TEST_F(EffectsTest, VibratoFrequencyStaysUntilSomethingWritesIt)
{
    // When the H rows end the period is back at the centre, but the voice
    // sounds the last offset pitch.
    channel_states[0] = ChannelState{.base_period = 428, .effect = 8, .vib_pos = 16, .vib_speed = 4, .vib_depth = 15};
    // Position 16 is the crest, so this tick writes the frequency for 428 + 29 = 457.
    update_effects();
    // With effect 0 the next tick only selects the voice, so nothing restores the centre pitch.
    channel_states[0].effect = 0;
    update_effects();
    EXPECT_EQ(channel_states[0].period, 428);
    EXPECT_EQ(card.voices[0].reg(0x01), 96145 / 457);
    // One write over two ticks shows that the second left the register untouched, rather than
    // writing the same value again.
    EXPECT_EQ(card.voices[0].count(0x01), 1);
}

}  // namespace
}  // namespace player_test
