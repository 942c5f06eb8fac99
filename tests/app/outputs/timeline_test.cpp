// The run's timeline: the rows that fired events, as the module holds them
// and in the order the song plays them, at the timer ticks the song's
// speed gives, with the text cursor as the frame loop left it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/outputs/timeline.h"
#include "app/run/session.h"
#include "app/run/sync_probe.h"
#include "media.h"
#include "temp_dir.h"

namespace {

using machine::Picoseconds;

unsigned word(const std::vector<std::uint8_t>& m, std::size_t at) { return m[at] | m[at + 1] << 8; }

// A command X of the module, where the song's order list puts it.
struct Expected {
    unsigned order, pattern, row, channel, info;
    std::uint64_t tick;  // the timer tick that plays its row, from 1
};

// Walks the module file through its order list, row by row, counting the
// ticks each row lasts (the initial speed, then what command A sets). The
// shipped song has no jumps or breaks; the walk refuses them.
std::vector<Expected> module_events(const std::vector<std::uint8_t>& m)
{
    const unsigned orders = word(m, 0x20), instruments = word(m, 0x22);
    unsigned speed = m[0x31];
    std::uint64_t tick = speed;
    unsigned memory[32] = {};
    std::vector<Expected> out;
    for (unsigned order = 0; order < orders; ++order) {
        const unsigned pattern = m[0x60 + order];
        if (pattern == 0xFF) {
            break;
        }
        std::size_t pos = word(m, 0x60 + orders + 2 * instruments + 2 * pattern) * 16u + 2;
        for (unsigned row = 0; row < 64; ++row) {
            for (unsigned what = m[pos++]; what != 0; what = m[pos++]) {
                const unsigned channel = what & 0x1F;
                pos += (what & 0x20 ? 2 : 0) + (what & 0x40 ? 1 : 0);
                if ((what & 0x80) == 0) {
                    continue;
                }
                const unsigned command = m[pos], info = m[pos + 1] != 0 ? m[pos + 1] : memory[channel];
                pos += 2;
                memory[channel] = info;
                EXPECT_TRUE(command != 2 && command != 3) << "a jump or break at order " << order;
                if (command == 1) {
                    speed = info;
                }
                if (command == 24) {
                    out.push_back({order, pattern, row, channel, info, tick});
                }
            }
            tick += speed;
        }
    }
    return out;
}

// A number field of the report, as its text gives it.
double report_number(const std::string& report, const std::string& key)
{
    const std::size_t at = report.find("\"" + key + "\": ");
    EXPECT_NE(at, std::string::npos) << key;
    return at == std::string::npos ? -1 : std::stod(report.substr(at + key.size() + 4));
}

struct WholeRun {
    std::vector<app::SyncEvent> events;
    std::string report;
};

const WholeRun& whole_run()
{
    static const WholeRun run = [] {
        WholeRun r;
        app::Session session{app::SessionOptions{}};
        app::SyncProbe probe(session.pc());
        session.run_to_end();
        probe.finish();
        r.events = probe.events();
        r.report = session.report_json();
        return r;
    }();
    return run;
}

// Events the demo took with any of `bits` set.
double taken_with(const std::vector<app::SyncEvent>& events, std::uint8_t bits)
{
    return static_cast<double>(std::count_if(
        events.begin(), events.end(), [bits](const app::SyncEvent& e) { return e.taken && (e.bits & bits) != 0; }));
}

TEST(Timeline, RowsAreTheModulesEventsInPlayingOrderAtTheirTicks)
{
    const WholeRun& run = whole_run();
    const std::vector<Expected> expected = module_events(media::file_bytes(ZANTO_ASSET_DIR "/music/song.s3m"));
    const std::vector<app::SyncEvent>& events = run.events;
    // The run ends on the last page's end mark, before the song's last rows.
    ASSERT_GT(events.size(), 200u);
    ASSERT_LE(events.size(), expected.size());
    const double music_start = report_number(run.report, "music_start_seconds");
    const double tick_seconds = 23863.0 / 1193182.0;
    // The timer's first tick comes one period after it is programmed, a few
    // microseconds after the music's start.
    const double first = static_cast<double>(events[0].time) / machine::PS_PER_SECOND -
                         static_cast<double>(expected[0].tick) * tick_seconds;
    EXPECT_NEAR(first, music_start, 1e-5);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const app::SyncEvent& e = events[i];
        const Expected& x = expected[i];
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_EQ(e.order, x.order);
        EXPECT_EQ(e.pattern, x.pattern);
        EXPECT_EQ(e.row, x.row);
        EXPECT_EQ(e.channel, x.channel);
        EXPECT_EQ(e.bits, x.info);
        EXPECT_EQ(e.tick, x.tick);
        const double seconds = static_cast<double>(e.time) / machine::PS_PER_SECOND;
        // An interrupt may wait a little while the frame loop has them disabled.
        EXPECT_NEAR(seconds, first + static_cast<double>(x.tick) * tick_seconds, 2e-5);
    }
    EXPECT_LE(events.back().tick, static_cast<std::uint64_t>(report_number(run.report, "timer_ticks")));
}

TEST(Timeline, TheCursorIsWhereTheFrameLoopLeftIt)
{
    const WholeRun& run = whole_run();
    const std::vector<std::uint8_t> script = media::file_bytes(ZANTO_ASSET_DIR "/text/script.txt");
    // text_pos counts from the 0 byte before the script.
    auto byte_before = [&](unsigned pos) { return pos >= 2 ? script[pos - 2] : 0; };
    unsigned glyphs = 0, pages = 0;
    std::uint16_t last = 0;
    for (const app::SyncEvent& e : run.events) {
        SCOPED_TRACE("tick " + std::to_string(e.tick));
        EXPECT_TRUE(e.taken);  // the song never sends two before the frame loop takes one
        EXPECT_GE(e.text_pos, last);
        if (e.bits & 0x08) {
            ++pages;
            EXPECT_TRUE(byte_before(e.text_pos) == '$' || e.text_pos == 1) << e.text_pos;
            EXPECT_EQ(e.text_x, 4);
            EXPECT_EQ(e.text_y, 4);
        } else if (e.bits & 0x04) {
            // Just past the letter it typed, or resting on a page's or the script's end mark.
            const std::uint8_t typed = byte_before(e.text_pos);
            const bool at_end = script[e.text_pos - 1] == 'g' || script[e.text_pos - 1] == '$';
            EXPECT_TRUE((typed >= 'A' && typed <= 'Z' && e.text_pos > last) || at_end) << e.text_pos;
            ++glyphs;
        } else {
            EXPECT_EQ(e.text_pos, last);  // beats, textures and resumes leave the cursor alone
        }
        last = e.text_pos;
    }
    EXPECT_EQ(pages, 4u);
    // The demo's own counts of the beats and texture changes it took.
    EXPECT_EQ(taken_with(run.events, 0x01), report_number(run.report, "origin_index"));
    EXPECT_EQ(taken_with(run.events, 0x02), report_number(run.report, "texture_counter"));
    EXPECT_GT(glyphs, 60u);
    EXPECT_EQ(last, static_cast<std::uint16_t>(report_number(run.report, "text_pos")));
    EXPECT_EQ(run.events.back().text_x, static_cast<std::uint16_t>(report_number(run.report, "text_x")));
}

TEST(Timeline, ASecondEventInARowIsMarkedLostAndTheDemoNeverSeesIt)
{
    // Pattern 12, the text pattern, types a glyph on channel 0 every other
    // row from row 34 on; channel 2's volume slide on the same rows becomes
    // a beat (X01), which finds the one-slot mailbox full.
    TempDir dir;
    const std::filesystem::path folder = dir / "assets";
    std::filesystem::copy(ZANTO_ASSET_DIR, folder, std::filesystem::copy_options::recursive);
    std::vector<std::uint8_t> module = media::file_bytes(folder / "music/song.s3m");
    const std::size_t command = 4529;  // row 34, channel 2: D01
    ASSERT_EQ(module[command], 4);
    ASSERT_EQ(module[command + 1], 1);
    ASSERT_EQ(module[command - 1], 0x82);  // channel 2 with a command, after channel 0's X04
    module[command] = 24;
    std::ofstream(folder / "music/song.s3m", std::ios::binary)
        .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));

    app::SessionOptions options;
    options.assets = folder;
    std::vector<app::SyncEvent> events;
    std::string report;
    {
        app::Session session(options);
        app::SyncProbe probe(session.pc());
        session.run_to_end();
        probe.finish();
        events = probe.events();
        report = session.report_json();
    }
    std::size_t lost = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const app::SyncEvent& e = events[i];
        if (e.pattern == 12 && e.row == 34 && e.channel == 2) {
            ++lost;
            EXPECT_FALSE(e.taken);
            EXPECT_EQ(e.bits, 0x01);
            ASSERT_GT(i, 0u);
            const app::SyncEvent& glyph = events[i - 1];  // the same row's glyph, taken
            EXPECT_TRUE(glyph.taken);
            EXPECT_EQ(glyph.tick, e.tick);
            EXPECT_EQ(glyph.channel, 0);
        }
    }
    EXPECT_EQ(lost, 4u);  // once in each of the four text passes
    EXPECT_EQ(taken_with(events, 0x01), report_number(report, "origin_index"));
    const std::string csv = app::timeline_text(events, app::TimelineFormat::csv);
    EXPECT_NE(csv.find(",12,34,2,01,beat,0,"), std::string::npos);
}

TEST(Timeline, CsvHasAHeaderAndOneLinePerEvent)
{
    const WholeRun& run = whole_run();
    const std::vector<std::string> lines = media::lines(app::timeline_text(run.events, app::TimelineFormat::csv));
    ASSERT_EQ(lines.size(), run.events.size() + 1);
    EXPECT_EQ(lines[0], "seconds,tick,order,pattern,row,channel,bits,events,taken,text_pos,text_x,text_y,glyph");
    // The first row: the song's first beat, with the first texture change.
    EXPECT_EQ(lines[1].substr(lines[1].find(',')), ",2,0,1,0,3,03,beat|next texture,1,0,0,0,");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 12) << lines[i];
    }
    // The glyph column of the first glyph event that drew one, and of the
    // first that fell on a page's end mark.
    const auto drawn =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with(",drawn"); });
    const auto on_end =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with(",$"); });
    EXPECT_NE(drawn, lines.end());
    EXPECT_NE(on_end, lines.end());
}

// A glyph request the demo took draws the script's next letter, or finds
// the cursor on a page's "$" (where it stays) or on the script's "g" (which
// ends the run): every letter of the script is drawn once, and the run ends
// on the "g".
TEST(Timeline, TheGlyphColumnSaysWhetherAGlyphWasDrawnOrFellOnTheEndMark)
{
    const WholeRun& run = whole_run();
    const std::vector<std::uint8_t> script = media::file_bytes(ZANTO_ASSET_DIR "/text/script.txt");
    const long letters = std::count_if(script.begin(), script.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    long drawn = 0, on_page_end = 0, on_script_end = 0;
    const app::SyncEvent* last_glyph = nullptr;
    for (const app::SyncEvent& e : run.events) {
        const bool request = e.taken && (e.bits & 0x04) != 0;  // the glyph bit
        if (!request) {
            EXPECT_EQ(e.glyph, app::GlyphOutcome::none) << e.tick;
            continue;
        }
        // The script in the image begins at position 1.
        switch (e.glyph) {
        case app::GlyphOutcome::drawn:
            ++drawn;
            ASSERT_GE(e.text_pos, 2u);
            EXPECT_TRUE(script[e.text_pos - 2] >= 'A' && script[e.text_pos - 2] <= 'Z') << e.tick;
            break;
        case app::GlyphOutcome::page_end:
            ++on_page_end;
            EXPECT_EQ(script[e.text_pos - 1], '$') << e.tick;
            ASSERT_NE(last_glyph, nullptr);
            EXPECT_EQ(e.text_pos, last_glyph->text_pos) << "the cursor moved on a \"$\"";
            break;
        case app::GlyphOutcome::script_end:
            ++on_script_end;
            EXPECT_EQ(script[e.text_pos - 1], 'g') << e.tick;
            break;
        default:
            ADD_FAILURE() << "glyph event at tick " << e.tick << " came to nothing";
        }
        last_glyph = &e;
    }
    EXPECT_EQ(drawn, letters);
    EXPECT_GT(on_page_end, 0);
    EXPECT_EQ(on_script_end, 1);
    ASSERT_NE(last_glyph, nullptr);
    EXPECT_EQ(last_glyph->glyph, app::GlyphOutcome::script_end);
}

TEST(Timeline, JsonHoldsOneObjectPerEvent)
{
    const WholeRun& run = whole_run();
    const std::string text = app::timeline_text(run.events, app::TimelineFormat::json);
    std::size_t objects = 0;
    for (std::size_t at = text.find("{\"seconds\": "); at != std::string::npos;
         at = text.find("{\"seconds\": ", at + 1)) {
        ++objects;
    }
    EXPECT_EQ(objects, run.events.size());
    EXPECT_NE(text.find("\"tick\": 2, \"order\": 0, \"pattern\": 1, \"row\": 0, \"channel\": 3, \"bits\": 3, "
                        "\"events\": [\"beat\", \"next texture\"], \"taken\": true"),
              std::string::npos);
    EXPECT_EQ(text.rfind("\n  ]\n}\n"), text.size() - 7);
    EXPECT_EQ(app::timeline_text({}, app::TimelineFormat::json), "{\n  \"events\": []\n}\n");
}

TEST(Timeline, TheFileNameChoosesTheFormat)
{
    EXPECT_EQ(app::timeline_format("t.csv"), app::TimelineFormat::csv);
    EXPECT_EQ(app::timeline_format("dir/T.JSON"), app::TimelineFormat::json);
    for (const char* bad : {"t.txt", "csv", ".json", "t.csv.gz"}) {
        EXPECT_THROW(app::timeline_format(bad), std::exception) << bad;
    }
}

}  // namespace
