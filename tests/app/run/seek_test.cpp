// Going to a moment: a fresh machine run from power-on to it gives the same
// pictures and the same sound from there on as a run that was never
// interrupted, whatever ran in the process before.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "app/run/seek.h"

namespace {

using machine::Pc;
using machine::Picoseconds;
constexpr Picoseconds US = 1'000'000;
constexpr Picoseconds MS = 1'000'000'000;
constexpr Picoseconds SECOND = machine::PS_PER_SECOND;

// The frames published after a moment and the card's output after it.
struct Stretch {
    std::vector<app::Picture> frames;
    std::vector<std::int16_t> audio;
};

// Runs `session` on from where it stands to `to` in slices of `slice`,
// adding what it shows and plays to `out`.
void record(app::Session& session, Picoseconds to, Picoseconds slice, Stretch& out)
{
    session.pc().set_frame_listener([&out](const machine::VideoFrame& frame) {
        out.frames.emplace_back();
        out.frames.back().assign(frame);
    });
    for (Picoseconds t = session.pc().now(); t < to;) {
        t = std::min(to, t + slice);
        session.run_until(t);
        session.pull_audio(out.audio);
    }
    session.pc().set_frame_listener(nullptr);
}

TEST(Seek, ThenRunningOnEqualsAStraightRun)
{
    // Moments before the music (the textures being composed), mid-song, and
    // during a text page, in order. One straight run, the first machine of
    // the process, stops at each and goes on; then each is reached by a
    // seek after a seek to a later or an earlier moment, so that nothing
    // of a former run may leak into it.
    struct Case {
        const char* name;
        Picoseconds at;
        Picoseconds before;  // where the replay was taken first
    };
    const Case cases[] = {
        {"before the music", 150 * MS, 20 * SECOND},
        {"mid-song, after seeking back", 17 * SECOND + 333 * MS, 30 * SECOND},
        {"text page, after seeking forward", 42 * SECOND + 507 * MS, 5 * SECOND},
    };
    constexpr std::size_t CASES = std::size(cases);
    const Picoseconds length = Pc::retrace_start(100) - Pc::retrace_start(0);  // 100 refreshes
    const Picoseconds slice = 250 * MS;                                        // as a capture runs

    Stretch straight[CASES];
    app::ShownPicture straight_shown[CASES];
    std::vector<std::int16_t> all;        // the card's whole output
    std::size_t stretch_end[CASES] = {};  // where each stretch's sound ends in it
    {
        app::Session session{app::SessionOptions{}};
        std::size_t current = 0;  // the case whose stretch is not over yet
        session.pc().set_frame_listener([&](const machine::VideoFrame& frame) {
            if (current == CASES) {
                return;
            }
            if (frame.time <= cases[current].at) {
                straight_shown[current].time = frame.time;
                straight_shown[current].picture.assign(frame);
            } else {
                straight[current].frames.emplace_back();
                straight[current].frames.back().assign(frame);
            }
        });
        for (Picoseconds t = 0; current < CASES;) {
            const Case& c = cases[current];
            Picoseconds next = (t / slice + 1) * slice;
            if (t < c.at) {
                next = std::min(next, c.at);
            }
            next = std::min(next, c.at + length);
            session.run_until(next);
            t = next;
            session.pull_audio(all);
            if (t == c.at + length) {
                stretch_end[current++] = all.size();
            }
        }
        session.pc().set_frame_listener(nullptr);
    }

    app::Replay replay(app::SessionOptions{}, false);
    for (std::size_t i = 0; i < CASES; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(replay.seek(c.before));
        ASSERT_TRUE(replay.seek(c.at));
        EXPECT_GE(replay.session().pc().now(), c.at);
        EXPECT_EQ(replay.shown().time, straight_shown[i].time);
        EXPECT_TRUE(replay.shown().picture.pixels == straight_shown[i].picture.pixels);
        EXPECT_TRUE(replay.shown().picture.dac == straight_shown[i].picture.dac);
        Stretch sought;
        for (const app::ShownPicture& later : replay.later()) {
            sought.frames.push_back(later.picture);
        }
        sought.audio = replay.sound();
        record(replay.session(), c.at + length, 50 * MS, sought);

        ASSERT_EQ(sought.frames.size(), straight[i].frames.size());
        EXPECT_GE(sought.frames.size(), 99u);
        for (std::size_t f = 0; f < sought.frames.size(); ++f) {
            ASSERT_TRUE(sought.frames[f].pixels == straight[i].frames[f].pixels) << "frame " << f;
            ASSERT_TRUE(sought.frames[f].dac == straight[i].frames[f].dac) << "frame " << f;
        }
        // The sound from the moment on, to within a sample, is the end of
        // the straight run's up to the same time (where the machine stopped,
        // at or just after the stretch's end).
        if (c.at > SECOND) {  // the card's rate is the song's from then on
            const unsigned rate = replay.session().audio_rate();
            const Picoseconds end = replay.session().pc().now();
            const double frames = static_cast<double>(end - c.at) / SECOND * rate;
            EXPECT_NEAR(static_cast<double>(sought.audio.size() / 2), frames, 1.0);
        }
        ASSERT_LE(sought.audio.size(), stretch_end[i]);
        EXPECT_TRUE(std::equal(sought.audio.begin(), sought.audio.end(),
                               all.begin() + static_cast<std::ptrdiff_t>(stretch_end[i] - sought.audio.size())));
        EXPECT_TRUE(std::any_of(sought.audio.begin(), sought.audio.end(), [](std::int16_t v) { return v != 0; }) ||
                    c.at < SECOND)
            << "a silent stretch of the song";
    }
}

TEST(Seek, PastTheEndStopsAtTheEnd)
{
    app::Replay replay(app::SessionOptions{}, false);
    EXPECT_FALSE(replay.seek(600 * SECOND));
    EXPECT_TRUE(replay.session().ended());
    EXPECT_LT(replay.session().pc().now(), 600 * SECOND);
}

// A place in the song is found at the timer interrupt that plays its row:
// a seek there has just played it.
TEST(Seek, APlaceInTheSongIsTheMomentItsRowPlays)
{
    struct Case {
        app::SongPosition position;
        Picoseconds near;  // as the timeline shows it, to the microsecond
    };
    const Case cases[] = {
        {{0, 0}, 283'436 * US},  // the first row, on the music's second tick
        {{0, 8}, 603'428 * US},
        {{2, 0}, 0},    // the first order of pattern 12
        {{23, 40}, 0},  // the last row the run plays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << unsigned{c.position.order} << ":" << unsigned{c.position.row});
        Picoseconds end = 0;
        const std::optional<Picoseconds> at = app::find_song_position(app::SessionOptions{}, c.position, end);
        ASSERT_TRUE(at.has_value());
        if (c.near != 0) {
            EXPECT_GE(*at, c.near);
            EXPECT_LT(*at, c.near + US);
        }
        app::Replay replay(app::SessionOptions{}, true);
        ASSERT_TRUE(replay.seek(*at));
        const app::PlayedRow& last = replay.probe()->last_row();
        EXPECT_EQ(last.order, c.position.order);
        EXPECT_EQ(last.row, c.position.row);
        EXPECT_EQ(last.time, *at);
    }
    // Rows come every two ticks: 64 rows are eight times eight.
    Picoseconds end = 0;
    const Picoseconds row0 = *app::find_song_position({}, {0, 0}, end);
    const Picoseconds row8 = *app::find_song_position({}, {0, 8}, end);
    const Picoseconds order1 = *app::find_song_position({}, {1, 0}, end);
    EXPECT_NEAR(static_cast<double>(order1 - row0), 8.0 * static_cast<double>(row8 - row0), 8.0);
}

TEST(Seek, APlaceTheSongNeverPlaysIsNotFound)
{
    for (app::SongPosition position :
         {app::SongPosition{23, 41}, app::SongPosition{24, 0}, app::SongPosition{200, 0}}) {
        Picoseconds end = 0;
        EXPECT_FALSE(app::find_song_position(app::SessionOptions{}, position, end).has_value());
        EXPECT_NEAR(static_cast<double>(end), 60'782'153.0 * US, 1.0 * US) << "the run's end, as the report has it";
    }
}

}  // namespace
