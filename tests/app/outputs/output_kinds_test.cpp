// The table of the kinds of output: each option once, and each row's
// columns true of the output its kind makes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/error.h"
#include "app/outputs/capture.h"
#include "app/outputs/output_kind.h"
#include "app/run/session.h"
#include "synthetic_program.h"
#include "temp_dir.h"

namespace {

TEST(OutputKinds, EachOptionIsOneKindsOrOneSettingsOnly)
{
    std::set<std::string> options;
    for (const app::OutputKind* kind : app::output_kinds()) {
        EXPECT_TRUE(options.insert(kind->option).second) << kind->option;
        EXPECT_EQ(app::output_kind(kind->option), kind) << kind->option;
        EXPECT_FALSE(kind->help().empty()) << kind->option;
        ASSERT_NE(kind->take, nullptr) << kind->option;
        ASSERT_NE(kind->open, nullptr) << kind->option;
        for (const app::OutputSetting& setting : kind->settings) {
            EXPECT_TRUE(options.insert(setting.option).second) << setting.option;
            EXPECT_EQ(app::output_kind(setting.option), nullptr) << setting.option;
            EXPECT_FALSE(setting.help().empty()) << setting.option;
        }
    }
    EXPECT_EQ(app::output_kind("--hud"), nullptr);
    app::CaptureOptions none;
    EXPECT_THROW(app::ask_output(none, "--hud", "x"), app::Failure);
    EXPECT_TRUE(none.outputs.empty());
}

// Each kind asked for alone and opened on a run: what its row says of the
// sound and the frames holds for the output made.
TEST(OutputKinds, EachRowTellsWhatItsOutputTakes)
{
    struct Case {
        const char* option;
        const char* moment;  // before the file, for a kind that takes one
        const char* file;    // in the test's folder
    };
    const Case cases[] = {
        {"--report", "", "r.json"}, {"--wav", "", "a.wav"},      {"--screenshot", "0.05:", "s.png"},
        {"--record", "", "v.mkv"},  {"--timeline", "", "t.csv"},
    };
    ASSERT_EQ(std::size(cases), app::output_kinds().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        TempDir dir;
        app::CaptureOptions options;
        app::ask_output(options, c.option, c.moment + (dir / c.file).string());
        ASSERT_EQ(options.outputs.size(), 1u);
        const app::OutputRequest& request = options.outputs.front();
        const app::OutputKind& kind = *request.kind;
        EXPECT_STREQ(kind.option, c.option);
        EXPECT_TRUE(app::wants_output(options, &app::OutputKind::sound) == kind.sound);
        EXPECT_TRUE(app::wants_output(options, &app::OutputKind::frames) == kind.frames);

        app::SessionOptions session_options;
        session_options.program = synthetic::program({4, true});
        app::Session session(session_options);
        app::OutputSet files;
        app::OutputContext context{session, files, options};
        std::unique_ptr<app::RunOutput> output = kind.open(request, context);
        EXPECT_EQ(output->sound() != nullptr, kind.sound);
        // The frame the third retrace publishes (at 41.6 ms, shown until
        // 55.9 ms) shows the screenshot's moment: the outputs of pictures
        // want it, and no other does.
        machine::VideoFrame frame{};
        frame.index = 2;
        frame.time = machine::Pc::retrace_start(2);
        ASSERT_LT(frame.time, 50 * machine::PS_PER_SECOND / 1000);
        ASSERT_GT(machine::Pc::retrace_start(3), 50 * machine::PS_PER_SECOND / 1000);
        if (!kind.frames) {
            EXPECT_FALSE(output->wants(frame));
        } else if (kind.option != std::string("--timeline")) {
            EXPECT_TRUE(output->wants(frame));
        }
        EXPECT_EQ(output->progress().has_value(), kind.progress);
    }
}

TEST(OutputKinds, StandardOutputIsRefusedToAKindThatCannotGoThere)
{
    const app::OutputKind* screenshot = app::output_kind("--screenshot");
    ASSERT_NE(screenshot, nullptr);
    ASSERT_FALSE(screenshot->streams);
    for (const char* name : {"-", "/dev/stdout", "/dev/fd/1"}) {
        app::CaptureOptions options;
        options.outputs.push_back({screenshot, name, 0});
        try {
            app::check_standard_output(options);
            ADD_FAILURE() << name << ": accepted";
        } catch (const app::Failure& e) {
            EXPECT_NE(std::string(e.what()).find("--screenshot: "), std::string::npos) << e.what();
        }
    }
    app::CaptureOptions streamed;
    app::ask_output(streamed, "--wav", "-");
    app::ask_output(streamed, "--report", "/dev/stdout");
    app::ask_output(streamed, "--record", "-");
    EXPECT_NO_THROW(app::check_standard_output(streamed));
    EXPECT_EQ(streamed.video.container->extension, std::string(".mkv"));
}

}  // namespace
