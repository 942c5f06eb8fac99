// Going to a moment through the session's copies of the run: every moment
// reached by a seek within a run (back or on, near a copy or between two)
// gives the same picture, the same frames after it and the same sound as a
// run from power-on, and the run goes on from there exactly as that run
// does; the copies stay within their budget on a half-hour run.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "app/run/seek.h"
#include "machine/gf1/gf1.h"
#include "support/long_song.h"

namespace {

using machine::Picoseconds;
constexpr Picoseconds MS = 1'000'000'000;
constexpr Picoseconds SECOND = machine::PS_PER_SECOND;

std::uint64_t hash_bytes(const std::uint8_t* bytes, std::size_t size, std::uint64_t h = 1469598103934665603ull)
{
    for (std::size_t i = 0; i < size; ++i) {
        h = (h ^ bytes[i]) * 1099511628211ull;
    }
    return h;
}

std::uint64_t hash_picture(const app::Picture& p)
{
    return hash_bytes(p.dac.data(), p.dac.size(), hash_bytes(p.pixels.data(), p.pixels.size()));
}

std::uint64_t frames_rendered(app::Session& session)
{
    return dynamic_cast<const machine::Gf1&>(*session.pc().card()).frames_rendered();
}

// A run from power-on: every frame's hash by its index, and the card's
// output frames (left, right) inside the windows asked for, by frame number.
struct Straight {
    std::map<std::uint64_t, std::uint64_t> frames;
    struct Window {
        std::uint64_t start = 0;  // its first output frame
        std::vector<std::int16_t> samples;
    };
    std::vector<Window> sound;  // one for each span asked for

    // The samples of output frames [from, to), as far as a window holds them.
    std::vector<std::int16_t> samples(std::uint64_t from, std::uint64_t to) const
    {
        for (const auto& [start, s] : sound) {
            const std::uint64_t end = start + s.size() / 2;
            if (s.empty()) {
                continue;
            }
            if (from >= start && to <= end) {
                return {s.begin() + static_cast<std::ptrdiff_t>(2 * (from - start)),
                        s.begin() + static_cast<std::ptrdiff_t>(2 * (to - start))};
            }
        }
        ADD_FAILURE() << "no window holds output frames " << from << ".." << to;
        return {};
    }
};

Straight straight_run(const app::SessionOptions& options, const std::vector<std::pair<Picoseconds, Picoseconds>>& spans)
{
    Straight out;
    app::Session session(options);
    app::Picture picture;
    session.pc().set_frame_listener([&](const machine::VideoFrame& frame) {
        picture.assign(frame);
        out.frames[frame.index] = hash_picture(picture);
    });
    auto& gf1 = dynamic_cast<const machine::Gf1&>(*session.pc().card());
    std::vector<std::int16_t> chunk;
    out.sound.resize(spans.size());
    std::uint64_t first = 0;
    for (bool running = true; running;) {
        const Picoseconds t0 = session.pc().now();
        running = session.run_until(t0 + 250 * MS);
        const Picoseconds t1 = session.pc().now();
        chunk.clear();
        session.pull_audio(chunk);
        for (std::size_t i = 0; i < spans.size(); ++i) {
            // The chunks that meet the span, with a second of room each side.
            const auto [from, to] = spans[i];
            if (t1 + SECOND >= from && t0 <= to + SECOND) {
                Straight::Window& w = out.sound[i];
                if (w.samples.empty()) {
                    w.start = first;
                }
                w.samples.insert(w.samples.end(), chunk.begin(), chunk.end());
            }
        }
        first = gf1.frames_rendered();
    }
    session.pc().set_frame_listener(nullptr);
    return out;
}

// Seeks within one run to each moment in turn and checks the picture, the
// frames and sound past the moment, and a further `on` of running.
void check_moments(const app::SessionOptions& options, const std::vector<Picoseconds>& moments, Picoseconds on)
{
    std::vector<std::pair<Picoseconds, Picoseconds>> spans;
    for (Picoseconds m : moments) {
        spans.emplace_back(m, m + on);
    }
    const Straight reference = straight_run(options, spans);
    app::Replay replay(options, false);
    for (Picoseconds at : moments) {
        SCOPED_TRACE(testing::Message() << "seek to " << at / MS << " ms");
        replay.seek(at);
        app::Session& session = replay.session();
        const app::ShownPicture& shown = replay.shown();
        const std::uint64_t retraces = session.pc().counters().retraces;
        if (retraces > replay.later().size()) {
            EXPECT_LE(shown.time, at);
            EXPECT_EQ(hash_picture(shown.picture), reference.frames.at(shown.index)) << "the picture at the moment";
            EXPECT_EQ(shown.index + 1 + replay.later().size(), retraces);
        } else {
            EXPECT_EQ(hash_picture(shown.picture), hash_picture(app::Picture{})) << "no frame before the first";
        }
        for (const app::ShownPicture& later : replay.later()) {
            EXPECT_GT(later.time, at);
            EXPECT_EQ(hash_picture(later.picture), reference.frames.at(later.index)) << "frame " << later.index;
        }
        const std::uint64_t rendered = frames_rendered(session);
        const std::vector<std::int16_t>& sound = replay.sound();
        EXPECT_EQ(sound, reference.samples(rendered - sound.size() / 2, rendered)) << "the sound past the moment";

        // Going on from there: the same frames and sound as the straight run.
        std::vector<std::uint64_t> frames;
        app::Picture picture;
        session.pc().set_frame_listener([&](const machine::VideoFrame& frame) {
            picture.assign(frame);
            EXPECT_EQ(hash_picture(picture), reference.frames.at(frame.index)) << "frame " << frame.index;
            frames.push_back(frame.index);
        });
        const bool running = session.run_until(at + on);
        session.pc().set_frame_listener(nullptr);
        std::vector<std::int16_t> more;
        session.pull_audio(more);
        EXPECT_EQ(more, reference.samples(rendered, frames_rendered(session))) << "the sound going on";
        if (running) {
            EXPECT_FALSE(frames.empty());
        }
    }
}

TEST(Snapshots, EveryMomentOfTheShippedRunEqualsARunFromPowerOn)
{
    // In no order: back and on, at and around the copies' moments (every 4 s
    // at first), before the music, during text pages, and the last frames.
    const std::vector<Picoseconds> moments = {
        30 * SECOND,
        1 * SECOND + 3 * MS,
        8 * SECOND,
        8 * SECOND + 1 * MS,
        8 * SECOND - 1 * MS,
        150 * MS,
        42 * SECOND + 507 * MS,
        17 * SECOND + 333 * MS,
        59 * SECOND,
        60 * SECOND + 700 * MS,
        3 * SECOND + 999 * MS,
        24 * SECOND + 10 * MS,
        51 * SECOND + 250 * MS,
        36 * SECOND,
        12 * MS,
        44 * SECOND + 20 * MS,
        4 * SECOND + 90 * MS,
        56 * SECOND + 5 * MS,
    };
    check_moments(app::SessionOptions{}, moments, 600 * MS);
}

TEST(Snapshots, MomentsOfAHalfHourRunEqualARunFromPowerOnWithinTheBudget)
{
    app::SessionOptions options;
    options.packed_image = test_support::long_run_image();
    const std::vector<Picoseconds> moments = {
        1790 * SECOND, 5 * SECOND, 1201 * SECOND + 77 * MS, 600 * SECOND, 1799 * SECOND, 33 * SECOND + 333 * MS,
    };
    check_moments(options, moments, 300 * MS);

    // The whole run laid its copies: spread over it, within the budget.
    app::Replay replay(options, false);
    ASSERT_TRUE(replay.seek(1795 * SECOND));
    const app::Snapshots& copies = replay.session().snapshots();
    EXPECT_LE(copies.bytes(), app::SnapshotLimits{}.budget_bytes);
    EXPECT_GE(copies.count(), 1795 * SECOND / copies.spacing());
    EXPECT_GT(copies.moments().back(), 1795 * SECOND - copies.spacing());
}

}  // namespace

namespace {

// The probe's history goes back and on with the run: after seeks past a
// moment, back before it and on again, the rows and events seen are those
// of a straight run to the same moment.
TEST(Snapshots, TheProbesHistoryFollowsTheRunBackAndOn)
{
    struct Seen {
        Picoseconds stop;
        std::vector<app::PlayedRow> rows;
        std::vector<app::SyncEvent> events;
        std::uint64_t ticks;
    };
    auto seen = [](Picoseconds stop, const app::SyncProbe& p) { return Seen{stop, p.rows(), p.events(), p.ticks()}; };
    std::vector<Seen> seeks;
    {
        app::Replay replay(app::SessionOptions{}, true);
        for (Picoseconds at : {50 * SECOND, 10 * SECOND + 5 * MS, 44 * SECOND + 30 * MS, 46 * SECOND, 2 * SECOND}) {
            replay.seek(at);
            seeks.push_back(seen(replay.session().pc().now(), *replay.probe()));
        }
    }
    for (const Seen& s : seeks) {
        SCOPED_TRACE(testing::Message() << "seek stopped at " << s.stop / MS << " ms");
        // A straight run of its own, probed, to where the seek stopped.
        app::Session fresh(app::SessionOptions{});
        app::SyncProbe probe(fresh.pc());
        fresh.run_until(s.stop);
        ASSERT_EQ(fresh.pc().now(), s.stop);
        const Seen straight = seen(s.stop, probe);
        ASSERT_EQ(s.rows.size(), straight.rows.size());
        for (std::size_t i = 0; i < s.rows.size(); ++i) {
            EXPECT_EQ(s.rows[i].time, straight.rows[i].time);
            EXPECT_EQ(s.rows[i].order, straight.rows[i].order);
            EXPECT_EQ(s.rows[i].row, straight.rows[i].row);
        }
        ASSERT_EQ(s.events.size(), straight.events.size());
        for (std::size_t i = 0; i < s.events.size(); ++i) {
            EXPECT_EQ(s.events[i].time, straight.events[i].time);
            EXPECT_EQ(s.events[i].taken, straight.events[i].taken);
            EXPECT_EQ(s.events[i].text_pos, straight.events[i].text_pos);
            EXPECT_EQ(s.events[i].glyph, straight.events[i].glyph);
        }
        EXPECT_EQ(s.ticks, straight.ticks);
    }
}

}  // namespace
