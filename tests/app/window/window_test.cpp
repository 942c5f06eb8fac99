// The window under a virtual X display: it opens, shows the machine's
// frames at 4:3, ends with the program or on Escape and window close, and
// its real-time pacing never changes what the program computes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/cli/cli.h"
#include "app/outputs/capture.h"
#include "app/window/window.h"
#include "synthetic_program.h"

namespace {

// The picture count sets how long the machine runs by itself. At about two seconds for 150
// pictures, the 1,000,000 that several tests ask for would take hours, so those tests must end the
// run themselves.
app::SessionOptions synthetic_session(int pictures)
{
    app::SessionOptions options;
    options.program = synthetic::program({pictures, true});
    return options;
}

struct Rgb {
    int r, g, b;
};

// Three bytes a pixel, rows packed without padding. In a 1280-wide image, (160, 80) starts at byte
// (80 * 1280 + 160) * 3 = 307,680. Nothing here checks bounds, so callers compare size with the
// expected value first.
Rgb pixel(const std::vector<std::uint8_t>& rgb, app::Size size, int x, int y)
{
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * size.width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
}

// The palette entry goes through dac_to_8bit so that it can be compared with the 8-bit channels of
// the pixels read back.
Rgb colour(int index)
{
    std::uint8_t dac[3];
    synthetic::palette_entry(index, dac);
    return Rgb{app::dac_to_8bit(dac[0]), app::dac_to_8bit(dac[1]), app::dac_to_8bit(dac[2])};
}

// A channel may differ by up to 2: 253 matches 255, 252 does not.
bool near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2; }

TEST(Window, ShowsTheFramesAtFourByThreeUntilTheProgramEnds)
{
    // 150 pictures last about two seconds: time enough for 30 host frames
    // even on a busy host.
    app::Session session(synthetic_session(150));
    app::WindowOptions options;
    options.size = app::Size{1280, 1024};  // the picture gets bars above and below
    options.mute = true;
    // The callback fills these by reference while run() is going, so they are declared before the
    // window and read after run() returns.
    std::vector<std::uint8_t> shown;
    app::Size size;
    options.on_present = [&](app::Window& window) {
        if (window.presented() == 30) {
            shown = window.read_pixels(size);
        }
    };
    app::Window window(session, options);
    EXPECT_EQ(window.run(), 0);
    // The callback does not close the window, so run() should return because the program ended;
    // this tells that end from a machine switched off.
    EXPECT_TRUE(session.pc().program_exited_through_dos());
    EXPECT_GT(window.pictures_shown(), 20u);

    // An ASSERT, because pixel() indexes with this size: if the callback had not reached frame 30,
    // shown would still be empty.
    ASSERT_EQ(size, (app::Size{1280, 1024}));
    // The picture: 1280 x 960 from row 32; its left half one of the
    // program's picture colours, its right half colour 255.
    Rgb left = pixel(shown, size, 320, 512);
    bool left_is_a_picture = false;
    // Which picture is up at host frame 30 depends on the host's pace, so the colour of any of the
    // 150 will do.
    for (int k = 0; k < 150; ++k) {
        left_is_a_picture = left_is_a_picture || near(left, colour(synthetic::picture_colour(k)));
    }
    EXPECT_TRUE(left_is_a_picture) << left.r << " " << left.g << " " << left.b;
    EXPECT_TRUE(near(pixel(shown, size, 960, 512), colour(255)));
    // Row 33 lies just inside the picture, which starts at (1024 - 960) / 2 = 32 and ends at row
    // 991; rows 10 and 1010 fall in the bars.
    EXPECT_TRUE(near(pixel(shown, size, 960, 33), colour(255)));
    EXPECT_TRUE(near(pixel(shown, size, 640, 10), (Rgb{0, 0, 0}))) << "bar above";
    EXPECT_TRUE(near(pixel(shown, size, 640, 1010), (Rgb{0, 0, 0}))) << "bar below";
}

TEST(Window, EscapeOrClosingSwitchesTheMachineOff)
{
    struct Case {
        const char* name;
        SDL_Event event;
    };
    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    escape.key.keysym.sym = SDLK_ESCAPE;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    const Case cases[] = {{"Escape", escape}, {"window closed", quit}};
    for (const Case& c : cases) {
        app::Session session(synthetic_session(1'000'000));
        app::WindowOptions options;
        options.mute = true;
        options.on_present = [&](app::Window& window) {
            if (window.presented() == 10) {
                // SDL_PushEvent takes a non-const pointer and the case is const, hence the copy.
                // SDL copies the event into its queue, so the local may go out of scope at once.
                SDL_Event event = c.event;
                SDL_PushEvent(&event);
            }
        };
        app::Window window(session, options);
        EXPECT_EQ(window.run(), 0) << c.name;
        EXPECT_TRUE(session.ended()) << c.name;
        // Ended, yet without the program's own DOS exit: together the two checks mean that the
        // machine was cut off while still running.
        EXPECT_FALSE(session.pc().program_exited_through_dos()) << c.name;
        EXPECT_LT(session.pc().now(), 5 * machine::PS_PER_SECOND) << c.name;
    }
}

TEST(Window, AltEnterTogglesFullScreen)
{
    app::Session session(synthetic_session(1'000'000));
    app::WindowOptions options;
    options.mute = true;
    std::vector<bool> states;
    options.on_present = [&](app::Window& window) {
        std::uint64_t n = window.presented();
        // Pushing only queues the key, so its effect is read five frames later: pushes at 5 and
        // 15, reads at 10 and 20. Frame 1 gives the starting state.
        if (n == 5 || n == 15) {
            SDL_Event event{};
            event.type = SDL_KEYDOWN;
            event.key.keysym.sym = SDLK_RETURN;
            event.key.keysym.mod = KMOD_LALT;
            SDL_PushEvent(&event);
        } else if (n == 1 || n == 10 || n == 20) {
            states.push_back(window.fullscreen());
        } else if (n == 21) {
            window.close();
        }
    };
    app::Window window(session, options);
    EXPECT_EQ(window.run(), 0);
    EXPECT_EQ(states, (std::vector<bool>{false, true, false}));
}

// The keys of the table that need no run to seek in, each pressed twice:
// the first press sets what its check reads, the second sets it back (the
// volume goes down two steps, then up one).
TEST(Window, TheTablesKeysActInTheWindow)
{
    auto key = [](SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = sym;
        event.key.keysym.mod = mod;
        return event;
    };
    SDL_Event double_click{};
    double_click.type = SDL_MOUSEBUTTONDOWN;
    double_click.button.button = SDL_BUTTON_LEFT;
    double_click.button.clicks = 2;
    struct Case {
        const char* name;
        SDL_Event first, second;
        std::function<bool(const app::Window&)> set;  // after the first press, not after the second
        // Two for the volume row: two steps down reach 0.8, where its check holds, and one step up
        // leaves 0.8, so the check fails as it should after the second press.
        int first_presses = 1;
        // Such rows state their check in the negative, for example "not full screen" for
        // Control+F.
        bool does_nothing = false;  // the check holds after both
    };
    const Case cases[] = {
        {"F", key(SDLK_f), key(SDLK_f), [](const app::Window& w) { return w.fullscreen(); }},
        {"double-click", double_click, double_click, [](const app::Window& w) { return w.fullscreen(); }},
        {"S", key(SDLK_s), key(SDLK_s), [](const app::Window& w) { return w.integer_scale(); }},
        {"M", key(SDLK_m), key(SDLK_m), [](const app::Window& w) { return w.muted(); }},
        {"? as Shift+/", key(SDLK_SLASH, KMOD_LSHIFT), key(SDLK_SLASH, KMOD_LSHIFT),
         [](const app::Window& w) { return w.keys_shown(); }},
        {"Down twice, then Up", key(SDLK_DOWN), key(SDLK_UP),
         [](const app::Window& w) { return std::abs(w.volume() - 0.8) < 1e-9 && !w.muted(); }, 2},
        {"Control+F", key(SDLK_f, KMOD_LCTRL), key(SDLK_f, KMOD_LCTRL),
         [](const app::Window& w) { return !w.fullscreen(); }, 1, true},
        {"/ without Shift", key(SDLK_SLASH), key(SDLK_SLASH), [](const app::Window& w) { return !w.keys_shown(); }, 1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::Session session(synthetic_session(1'000'000));
        app::WindowOptions options;
        // The M row expects muted() to be true after one press and false after two although mute
        // is set here, so muted() must not simply mirror this option.
        options.mute = true;
        std::vector<bool> set;
        options.on_present = [&](app::Window& window) {
            const std::uint64_t n = window.presented();
            if (n == 5) {
                for (int i = 0; i < c.first_presses; ++i) {
                    SDL_Event event = c.first;
                    SDL_PushEvent(&event);
                }
            } else if (n == 10) {
                // The check comes before the second push, so it sees the first press alone.
                set.push_back(c.set(window));
                SDL_Event event = c.second;
                SDL_PushEvent(&event);
            } else if (n == 15) {
                set.push_back(c.set(window));
                window.close();
            }
        };
        app::Window window(session, options);
        EXPECT_EQ(window.run(), 0);
        // A window that ended early leaves fewer than two results to index. A failure here leaves
        // the whole test, so later rows are not tried.
        ASSERT_EQ(set.size(), 2u);
        EXPECT_TRUE(set[0]) << "after the first press";
        EXPECT_EQ(set[1], c.does_nothing) << "after the second press";
    }
}

// A 320 x 200 picture enlarged 3 x 4 is 960 x 800, which leaves margins of (1280 - 960) / 2 = 160
// and (960 - 800) / 2 = 80.
TEST(Window, WholeFactorsLeaveExactBlocks)
{
    app::Session session(synthetic_session(1'000'000));
    app::WindowOptions options;
    options.size = app::Size{1280, 960};
    options.integer_scale = true;
    options.mute = true;
    std::vector<std::uint8_t> shown;
    app::Size size;
    options.on_present = [&](app::Window& window) {
        if (window.presented() == 20) {
            shown = window.read_pixels(size);
            window.close();
        }
    };
    app::Window window(session, options);
    window.run();
    ASSERT_EQ(size, (app::Size{1280, 960}));
    // 3 x 4 enlargement: 960 x 800 at (160, 80). Pixel (0, 0) of the
    // picture is colour 1, three columns wide and four rows high.
    EXPECT_TRUE(near(pixel(shown, size, 159, 80), (Rgb{0, 0, 0})));
    EXPECT_TRUE(near(pixel(shown, size, 160, 79), (Rgb{0, 0, 0})));
    for (int x = 160; x < 163; ++x) {
        for (int y = 80; y < 84; ++y) {
            EXPECT_TRUE(near(pixel(shown, size, x, y), colour(1))) << x << "," << y;
        }
    }
    // Column 163 and row 84 begin the neighbouring picture pixels, (1, 0) and (0, 1). Their
    // colours must differ from colour 1 by more than near() allows, or the block's edge would not
    // show.
    EXPECT_FALSE(near(pixel(shown, size, 163, 80), colour(1)));
    EXPECT_FALSE(near(pixel(shown, size, 160, 84), colour(1)));
    // The picture's last corner: 160 + 960 - 1 = 1119 and 80 + 800 - 1 = 879. One column further
    // is border.
    EXPECT_TRUE(near(pixel(shown, size, 1119, 879), colour(255)));
    EXPECT_TRUE(near(pixel(shown, size, 1120, 879), (Rgb{0, 0, 0})));
}

TEST(Window, PlayingInRealTimeComputesWhatTheHeadlessRunDoes)
{
    // With sound through SDL's dummy device and a host stall of a third of
    // a second in the middle, the run's facts match a headless run's.
    const int pictures = 50;
    std::string headless;
    {
        app::Session session(synthetic_session(pictures));
        app::run_capture(session, {});
        headless = session.report_json();
    }
    // Set before the window is built, because SDL reads the variable when it starts audio. It is
    // unset after the run so that later tests in this process do not inherit it.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    app::Session session(synthetic_session(pictures));
    app::WindowOptions options;
    options.on_present = [&](app::Window& window) {
        if (window.presented() == 15) {
            SDL_Delay(330);
        }
    };
    app::Window window(session, options);
    EXPECT_TRUE(window.has_audio());
    EXPECT_EQ(window.run(), 0);
    unsetenv("SDL_AUDIODRIVER");
    // The whole report is compared as text, so a value in it that depended on host time would
    // break this test.
    EXPECT_EQ(session.report_json(), headless);
}

}  // namespace

namespace {

// The command line's window runs, in this process.
int run_cli(std::vector<std::string> args)
{
    args.insert(args.begin(), "zantofluxer");
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here on; the program name
    // is therefore inserted first.
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    return app::main_program(static_cast<int>(args.size()), argv.data());
}

TEST(WindowCommandLine, WithoutACardTheMessageShowsAndTheProgramEnds)
{
    testing::internal::CaptureStdout();
    int code = run_cli({"--no-card", "--mute"});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("no nothing!"), std::string::npos) << out;
}

TEST(WindowCommandLine, StopAtEndsTheWindowAndWritesTheReport)
{
    std::string report = (std::filesystem::temp_directory_path() / "zantofluxer-window-report.json").string();
    // A report left by an earlier run could otherwise satisfy the check below. If none is written
    // this time, text stays empty and the search fails.
    std::filesystem::remove(report);
    EXPECT_EQ(run_cli({"--stop-at", "0.5", "--mute", "--window-size", "640x480", "--report", report}), 0);
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\"run_seconds\": 0.5"), std::string::npos) << text.str();
    std::filesystem::remove(report);
}

}  // namespace
