// When a frontend's sound stream takes the card's rate: once the rate can
// no longer change, and never later than a second into a run that never
// starts the music.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/run/session.h"
#include "synthetic_program.h"

namespace {

using machine::Picoseconds;
constexpr Picoseconds MS = 1'000'000'000;
constexpr Picoseconds SECOND = machine::PS_PER_SECOND;

struct RateSink : app::AudioSink {
    unsigned rate = 0;
    void start(unsigned r) override { rate = r; }
    void write(const std::int16_t*, std::size_t) override {}
};

// Runs `session` on to `to` in slices of `slice`, feeding the collector as
// the frontends do; returns the time at which the rate settled, or 0.
Picoseconds run_and_settle(app::Session& session, app::AudioCollector& collector, Picoseconds to, Picoseconds slice)
{
    Picoseconds settled_at = 0;
    std::vector<std::int16_t> samples;
    for (Picoseconds t = session.pc().now(); t < to && !session.ended();) {
        t = std::min(to, t + slice);
        session.run_until(t);
        samples.clear();
        session.pull_audio(samples);
        collector.add(session.audio_rate(), samples);
        const bool before = collector.settled();
        session.settle_audio(collector, session.ended());
        if (!before && collector.settled()) {
            settled_at = session.pc().now();
        }
    }
    return settled_at;
}

TEST(SessionSoundRate, TheDemoSettlesOnTheRateItPlaysTheSongAt)
{
    // The demo sets the card's voices, and so its rate, before the music
    // starts: the stream takes the rate once the timer is hooked, and the
    // card keeps it for the rest of the run.
    app::Session session{app::SessionOptions{}};
    app::AudioCollector collector;
    RateSink sink;
    collector.add_sink(&sink);
    const Picoseconds settled_at = run_and_settle(session, collector, 3 * SECOND, 10 * MS);
    ASSERT_NE(settled_at, 0u);
    EXPECT_LT(settled_at, SECOND) << "the demo starts its music within a second";
    EXPECT_TRUE(session.pc().counters().timer_was_hooked);
    EXPECT_EQ(sink.rate, session.audio_rate());
    EXPECT_NE(sink.rate, session.power_on_audio_rate()) << "the demo changes the card's rate before the music";
}

TEST(SessionSoundRate, WithoutMusicTheRateSettlesAfterASecond)
{
    struct Case {
        const char* name;
        Picoseconds run_to;
        bool settled;
    };
    const Case cases[] = {
        {"just short of a second", SECOND - 20 * MS, false},
        {"at a second", SECOND, true},
    };
    for (const Case& c : cases) {
        synthetic::Setup setup;
        setup.pictures = 120;  // about 1.7 s, past the second
        app::SessionOptions options;
        options.program = synthetic::program(setup);
        app::Session session{options};
        app::AudioCollector collector;
        RateSink sink;
        collector.add_sink(&sink);
        run_and_settle(session, collector, c.run_to, 10 * MS);
        ASSERT_FALSE(session.ended()) << c.name;
        EXPECT_FALSE(session.pc().counters().timer_was_hooked) << c.name;
        EXPECT_EQ(collector.settled(), c.settled) << c.name;
        if (c.settled) {
            EXPECT_EQ(sink.rate, session.audio_rate()) << c.name;
        }
    }
}

TEST(SessionSoundRate, ARunThatIsOverSettlesAtOnce)
{
    // Nothing was produced yet: the stream takes the card's power-on rate.
    app::Session session{app::SessionOptions{}};
    app::AudioCollector collector;
    RateSink sink;
    collector.add_sink(&sink);
    session.settle_audio(collector, false);
    EXPECT_FALSE(collector.settled()) << "at power-on the rate may still change";
    session.settle_audio(collector, true);
    EXPECT_TRUE(collector.settled());
    EXPECT_EQ(sink.rate, session.power_on_audio_rate());
}

}  // namespace
