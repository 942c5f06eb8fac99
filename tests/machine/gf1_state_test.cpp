// The card's state kept and put back, and the card made quiet: a restored
// card plays on exactly as it did from the moment it was saved, and a quiet
// card moves its voices as a playing one does (loops, one-shot ends, silent
// and audible voices) while it makes no output.
#include <gtest/gtest.h>

#include "support/gf1_driver.h"

namespace {

using gf1_test::Driver;
using gf1_test::Note;

// Two looping voices and a one-shot one on a small sample, audible and
// not, with frequencies that step over their loops' ends at odd places.
void start_voices(Driver& d)
{
    d.init();
    std::vector<std::int8_t> sample(600);
    for (std::size_t i = 0; i < sample.size(); ++i) {
        sample[i] = static_cast<std::int8_t>((i * 37) % 200 - 100);
    }
    d.upload(0x1000, sample);
    d.play_note(0, Note{0x1000, 0x1040, 0x1200, 1900, gf1_test::VOLUME_64, 3, gf1_test::LOOP});
    d.play_note(1, Note{0x1010, 0x1010, 0x1011, 700, gf1_test::VOLUME_32, 12, gf1_test::LOOP});
    d.play_note(2, Note{0x1100, 0x1100, 0x1250, 3000, gf1_test::TOP_VOLUME, 7, gf1_test::PLAY_ONCE});
    d.play_note(3, Note{0x1000, 0x1000, 0x1255, 1024, 0, 9, gf1_test::LOOP});  // silent: only moves
}

void expect_same_voices(const machine::Gf1& a, const machine::Gf1& b)
{
    for (unsigned v = 0; v < 4; ++v) {
        EXPECT_EQ(a.voice(v).position, b.voice(v).position) << "voice " << v;
        EXPECT_EQ(a.voice(v).control, b.voice(v).control) << "voice " << v;
    }
    EXPECT_EQ(a.frames_rendered(), b.frames_rendered());
}

TEST(Gf1State, AQuietCardMovesItsVoicesAsAPlayingOneAndMakesNoOutput)
{
    Driver loud;
    Driver quiet;
    start_voices(loud);
    start_voices(quiet);
    quiet.card.set_quiet(true);
    for (std::uint64_t frames : {1u, 7u, 300u, 511u, 513u, 5000u, 20000u}) {
        SCOPED_TRACE(frames);
        const std::vector<std::int16_t> out = loud.play(frames);
        EXPECT_EQ(out.size(), 2 * frames);
        EXPECT_GT(gf1_test::peak(out), 0);
        EXPECT_TRUE(quiet.play(frames).empty());
        expect_same_voices(loud.card, quiet.card);
    }
    EXPECT_NE(loud.card.voice(2).control & 0x01, 0) << "the one-shot voice reached its end";
    // Loud again, it plays what the other plays.
    quiet.card.set_quiet(false);
    EXPECT_EQ(quiet.play(2000), loud.play(2000));
}

TEST(Gf1State, ARestoredCardPlaysOnAsItDidFromTheSavedMoment)
{
    Driver d;
    start_voices(d);
    d.play(1234);
    const std::unique_ptr<machine::CardState> saved = d.card.save();
    ASSERT_TRUE(saved);
    const machine::Picoseconds then = d.now;
    const std::vector<std::int16_t> first = d.play(9000);
    // On from there the card changes: a voice stopped, another retuned,
    // sample memory written over.
    d.play_note(0, Note{0x1000, 0x1000, 0x1100, 4000, gf1_test::TOP_VOLUME, 15, gf1_test::LOOP});
    d.poke(0x1005, 0x7F);
    d.select(1);
    d.set_mode(gf1_test::STOP);
    d.play(3000);
    d.card.restore(*saved);
    d.now = then;
    EXPECT_EQ(d.play(9000), first);
    // A second save shares the sample memory while nothing writes it; one
    // after a write keeps the new bytes.
    const std::unique_ptr<machine::CardState> again = d.card.save();
    d.poke(0x1005, 0x11);
    const std::unique_ptr<machine::CardState> written = d.card.save();
    d.card.restore(*again);
    EXPECT_NE(d.card.dram(0x1005), 0x11);
    d.card.restore(*written);
    EXPECT_EQ(d.card.dram(0x1005), 0x11);
}

}  // namespace
