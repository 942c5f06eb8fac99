// How the card's output reaches the sinks at one rate.
#include <gtest/gtest.h>

#include "app/run/audio.h"

namespace {

struct RecordingSink : app::AudioSink {
    unsigned rate = 0;
    int starts = 0;
    std::vector<std::int16_t> frames;
    void start(unsigned r) override
    {
        rate = r;
        ++starts;
    }
    void write(const std::int16_t* data, std::size_t count) override
    {
        EXPECT_EQ(starts, 1) << "written before start";
        frames.insert(frames.end(), data, data + count * 2);
    }
};

std::vector<std::int16_t> ramp(int count, int first)
{
    std::vector<std::int16_t> frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back(static_cast<std::int16_t>(first + i));
        frames.push_back(static_cast<std::int16_t>(-(first + i)));
    }
    return frames;
}

TEST(AudioCollector, HoldsFramesUntilTheRateSettles)
{
    RecordingSink sink;
    app::AudioCollector collector;
    collector.add_sink(&sink);
    collector.add(1000, ramp(10, 0));
    EXPECT_EQ(sink.starts, 0);
    EXPECT_FALSE(collector.settled());
    collector.add(500, ramp(4, 100));
    collector.settle(44100);
    // The rate is the latest one; the 10 frames at 1000 Hz become 5 at
    // 500 Hz, each the nearest earlier one: 0, 2, 4, 6, 8.
    EXPECT_EQ(sink.rate, 500u);
    std::vector<std::int16_t> expected = {0, 0, 2, -2, 4, -4, 6, -6, 8, -8};
    std::vector<std::int16_t> tail = ramp(4, 100);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(sink.frames, expected);
    EXPECT_EQ(collector.frames_sent(), 9u);
}

TEST(AudioCollector, ConvertsLaterFramesAtAnotherRateWithoutDrift)
{
    RecordingSink sink;
    app::AudioCollector collector;
    collector.add_sink(&sink);
    collector.add(3, ramp(3, 0));
    collector.settle(44100);
    // 7 frames at rate 2 in pieces of 1, 2 and 4: 10.5 frames at rate 3,
    // whatever the pieces.
    collector.add(2, ramp(1, 10));
    collector.add(2, ramp(2, 11));
    collector.add(2, ramp(4, 13));
    std::vector<std::int16_t> got(sink.frames.begin() + 6, sink.frames.end());
    // Output frame j takes input frame floor(j * 2 / 3).
    std::vector<int> picks = {10, 10, 11, 12, 12, 13, 14, 14, 15, 16, 16};
    std::vector<std::int16_t> expected;
    for (int p : picks) {
        expected.push_back(static_cast<std::int16_t>(p));
        expected.push_back(static_cast<std::int16_t>(-p));
    }
    EXPECT_EQ(got, expected);
}

TEST(AudioCollector, SettlesAtTheFallbackWithoutFrames)
{
    RecordingSink sink;
    app::AudioCollector collector;
    collector.add_sink(&sink);
    collector.settle(44100);
    collector.settle(8000);
    EXPECT_EQ(sink.rate, 44100u);
    EXPECT_EQ(sink.starts, 1);
    EXPECT_TRUE(sink.frames.empty());
}

}  // namespace
