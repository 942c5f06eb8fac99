// Seeking, pausing and stepping in the window, under a virtual X display:
// each key takes the window to the moment it names, and what the window
// shows there is what a headless run shows at that moment.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <unistd.h>
#include <vector>

#include "app/frontend/reload.h"
#include "app/run/seek.h"
#include "app/view/hud.h"
#include "app/watch/watch.h"
#include "app/window/window.h"
#include "assets/asset_image.h"

namespace {

using machine::Pc;
using machine::Picoseconds;
constexpr Picoseconds SECOND = machine::PS_PER_SECOND;

// The event is zeroed first, so the fields a test leaves alone have a known value. Shift is told
// through the modifier mask, not through a key press of its own.
SDL_Event key(SDL_Keycode sym, Uint16 mod = KMOD_NONE)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = mod;
    return event;
}

// SDL copies the event into its queue, so the local may go. The key takes effect when the window
// next reads its events, which is why the tests check the result in a later present and not right
// after the press.
void press(SDL_Keycode sym, Uint16 mod = KMOD_NONE)
{
    SDL_Event event = key(sym, mod);
    SDL_PushEvent(&event);
}

// The retrace whose start is `time`.
std::uint64_t retrace_at(Picoseconds time)
{
    // The division by the first period is an estimate, and the two loops correct it. The result i
    // satisfies retrace_start(i) <= time < retrace_start(i + 1); a time before the first retrace
    // gives 0, as the first loop stops there.
    std::uint64_t i = time / (Pc::retrace_start(1) - Pc::retrace_start(0));
    while (i > 0 && Pc::retrace_start(i) > time) {
        --i;
    }
    while (Pc::retrace_start(i + 1) <= time) {
        ++i;
    }
    return i;
}

// A step of the script: what to check of the window as it is now, and the
// key to press next.
struct Step {
    const char* name;
    std::function<void(app::Window&)> check;
    // Runs straight after the check, in the same present; its effect is what the next step checks.
    std::function<void()> act;
};

TEST(WindowSeek, KeysTakeTheWindowToTheMomentsTheyName)
{
    // Far enough in that the seeks back below stay after the start: the lowest is about one second
    // under the moment of the pause.
    const Picoseconds start = 12 * SECOND;
    app::Replay replay(app::SessionOptions{}, false);
    app::WindowOptions options;
    options.mute = true;
    options.size = {640, 480};
    // Nearest scaling leaves each window pixel one palette colour unmixed, which the exact
    // comparison at the end of the test needs.
    options.scaling = app::Scaling::nearest;
    options.start_at = start;
    options.replay = &replay;

    std::uint64_t paused_at = 0;  // the retrace of the picture when paused
    Picoseconds held = 0;
    std::vector<std::uint8_t> stepped_pixels;
    app::Size stepped_size;
    Picoseconds stepped_time = 0;
    std::uint64_t presents_paused = 0;
    const Step steps[] = {
        {"started at the moment", [&](app::Window& w) { EXPECT_GE(w.moment(), start); }, [] { press(SDLK_SPACE); }},
        {"paused",
         [&](app::Window& w) {
             // A failed ASSERT leaves this lambda alone: the step's key is still pressed and the
             // script goes on, so the window still gets its Escape.
             ASSERT_TRUE(w.paused());
             held = w.moment();
             paused_at = retrace_at(w.picture_time());
             // The later steps count refreshes from here, so the picture has to sit exactly on the
             // start of a retrace.
             EXPECT_EQ(w.picture_time(), Pc::retrace_start(paused_at));
             presents_paused = w.presented();
         },
         [] {}},
        {"the moment holds while paused",
         [&](app::Window& w) {
             EXPECT_EQ(w.moment(), held);
             EXPECT_EQ(retrace_at(w.picture_time()), paused_at);
         },
         [] { press(SDLK_PERIOD); }},
        {"one refresh on", [&](app::Window& w) { EXPECT_EQ(w.picture_time(), Pc::retrace_start(paused_at + 1)); },
         [] { press(SDLK_PERIOD); }},
        {"two refreshes on", [&](app::Window& w) { EXPECT_EQ(w.picture_time(), Pc::retrace_start(paused_at + 2)); },
         [] { press(SDLK_PERIOD); }},
        {"three refreshes on",
         [&](app::Window& w) {
             EXPECT_EQ(w.picture_time(), Pc::retrace_start(paused_at + 3));
             // Kept for the comparison with the headless seek, which can be made when the window
             // has closed.
             stepped_time = w.picture_time();
             stepped_pixels = w.read_pixels(stepped_size);
         },
         [] { press(SDLK_COMMA); }},
        {"one refresh back", [&](app::Window& w) { EXPECT_EQ(w.picture_time(), Pc::retrace_start(paused_at + 2)); },
         [] { press(SDLK_RIGHT); }},
        {"five seconds on",
         [&](app::Window& w) {
             EXPECT_TRUE(w.paused());
             // The seek counts from the stepped picture, not from the moment of the pause. From
             // there the keys add up: +5 s, then Shift+Left to +4 s, then Left to -1 s.
             EXPECT_EQ(w.moment(), Pc::retrace_start(paused_at + 2) + 5 * SECOND);
         },
         [] { press(SDLK_LEFT, KMOD_LSHIFT); }},
        {"one second back",
         [&](app::Window& w) { EXPECT_EQ(w.moment(), Pc::retrace_start(paused_at + 2) + 4 * SECOND); },
         [] { press(SDLK_LEFT); }},
        {"five seconds back", [&](app::Window& w) { EXPECT_EQ(w.moment(), Pc::retrace_start(paused_at + 2) - SECOND); },
         [] { press(SDLK_HOME); }},
        {"the start",
         [&](app::Window& w) {
             EXPECT_EQ(w.moment(), 0u);
             // Home leaves the pause on, so the Space that follows resumes the run.
             EXPECT_TRUE(w.paused());
         },
         [] { press(SDLK_SPACE); }},
        {"playing again", [&](app::Window& w) { EXPECT_FALSE(w.paused()); }, [] { press(SDLK_ESCAPE); }},
    };
    std::size_t next = 0;
    options.on_present = [&](app::Window& window) {
        // The window may present again before it serves Escape, and there is no step left to index
        // then.
        if (next == std::size(steps)) {
            return;
        }
        // The first check waits for the window to show something; the
        // pause is seen for a few presents before the next key.
        if (next == 0 && window.presented() < 3) {
            return;
        }
        // Step 2 compares against the values that step 1 stored, so these extra presents give a
        // moment that wrongly ran on the time to show it.
        if (next == 2 && window.presented() < presents_paused + 5) {
            return;
        }
        SCOPED_TRACE(steps[next].name);
        steps[next].check(window);
        steps[next].act();
        ++next;
    };
    {
        // The block destroys the window before the replay, whose session it was using, is moved by
        // the seek below.
        app::Window window(replay.session(), options);
        EXPECT_EQ(window.run(), 0);
    }
    EXPECT_EQ(next, std::size(steps)) << "the window closed before the keys were all pressed";

    // What the window showed three refreshes after the pause is the
    // display of a headless run at that moment: the left and right edges of
    // its first row and the centre, in the nearest-pixel picture.
    ASSERT_FALSE(stepped_pixels.empty());
    ASSERT_TRUE(replay.seek(stepped_time));
    const app::Picture& picture = replay.shown().picture;
    EXPECT_EQ(replay.shown().time, stepped_time);
    const auto palette = picture.palette();
    // The picture is taken as 4:3 and centred. At 640 x 480 the width is 640 and left is 0.
    const int left = (stepped_size.width - stepped_size.height * 4 / 3) / 2;
    const int width = stepped_size.height * 4 / 3;
    int matched = 0, compared = 0;
    // Samples 10 rows by 10 columns, a hundred points spread over the picture.
    for (int y = 0; y < 200; y += 20) {
        for (int x = 0; x < 320; x += 32) {
            // The + 1 moves off the edge of the enlarged source pixel, where rounding could pick
            // its neighbour. At 640 x 480 a source pixel is 2 wide and 2.4 high, so x = 32, y = 20
            // is read at (65, 49), which is inside it.
            const int wx = left + x * width / 320 + 1, wy = y * stepped_size.height / 200 + 1;
            const std::uint8_t* shown = &stepped_pixels[(static_cast<std::size_t>(wy) * stepped_size.width + wx) * 3];
            const std::uint8_t index = picture.pixels[static_cast<std::size_t>(y) * 320 + x];
            ++compared;
            matched += shown[0] == palette[index * 3] && shown[1] == palette[index * 3 + 1] &&
                       shown[2] == palette[index * 3 + 2];
        }
    }
    // Counting first gives one failure with the number of matches, where an expectation per point
    // could give a hundred.
    EXPECT_EQ(matched, compared);
}

TEST(WindowSeek, TheSyncViewGoesBesideThePictureAndHTogglesIt)
{
    app::Replay replay(app::SessionOptions{}, true);
    app::WindowOptions options;
    options.mute = true;
    // The panel's width is added to 640 so that the picture keeps a full 640 x 480 and the panel
    // begins at x = 640.
    options.size = {640 + app::hud_width(480), 480};
    options.scaling = app::Scaling::nearest;
    options.start_at = 30 * SECOND;
    options.replay = &replay;
    options.hud = true;

    std::vector<std::uint8_t> pixels;
    app::Size size;
    app::Rect panel;
    Picoseconds shown = 0;
    bool hidden = false;
    std::uint64_t paused_at = 0;
    int stage = 0;
    // The stages go pause, settle, read and hide, close. A stage advances when its condition
    // holds, so slow presents delay the test and do not break it.
    options.on_present = [&](app::Window& w) {
        if (stage == 0 && w.presented() >= 3) {
            press(SDLK_SPACE);
            stage = 1;
        } else if (stage == 1 && w.paused()) {
            paused_at = w.presented();
            // Two more presents pass before the pixels are read, so that they and picture_time()
            // are taken from a window already at rest.
            stage = 2;
        } else if (stage == 2 && w.presented() >= paused_at + 2) {
            EXPECT_TRUE(w.hud_shown());
            panel = w.hud_rect();
            shown = w.picture_time();
            pixels = w.read_pixels(size);
            press(SDLK_h);
            stage = 3;
        } else if (stage == 3) {
            // Both must hold: the view reports itself hidden, and its rectangle is empty, leaving
            // no room reserved beside the picture.
            hidden = !w.hud_shown() && w.hud_rect() == app::Rect{};
            press(SDLK_ESCAPE);
            stage = 4;
        }
    };
    {
        app::Window window(replay.session(), options);
        EXPECT_EQ(window.run(), 0);
    }
    // An ASSERT, because the panel, pixels and time used below were filled in by the stages and
    // mean nothing if the window closed before them.
    ASSERT_EQ(stage, 4) << "the window closed early";
    EXPECT_TRUE(hidden);
    ASSERT_EQ(size, options.size);
    EXPECT_EQ(panel, (app::Rect{640, 0, app::hud_width(480), 480}));

    // The panel shows the state of the frame beside it.
    ASSERT_TRUE(replay.seek(shown, true));
    ASSERT_EQ(replay.shown().time, shown);
    std::vector<std::uint32_t> expected(static_cast<std::size_t>(panel.width) * panel.height);
    app::scale_hud(app::render_hud(replay.shown().hud, replay.shown().picture.dac), panel.width, panel.height,
                   expected.data(), panel.width);
    std::size_t wrong = 0;
    for (int y = 0; y < panel.height; ++y) {
        for (int x = 0; x < panel.width; ++x) {
            const std::uint32_t p = expected[static_cast<std::size_t>(y) * panel.width + x];
            // The window's pixels are three bytes each in rows of the whole window's width, so the
            // panel's own offset is added. The expected ones are packed, red in bits 16 to 23:
            // 0x102030 is compared as 0x10, 0x20, 0x30.
            const std::uint8_t* q = &pixels[(static_cast<std::size_t>(y + panel.y) * size.width + panel.x + x) * 3];
            wrong += q[0] != (p >> 16 & 0xFF) || q[1] != (p >> 8 & 0xFF) || q[2] != (p & 0xFF);
        }
    }
    // The renderer's own enlargement may place a few pixel edges apart.
    EXPECT_LT(wrong, expected.size() / 50) << wrong << " of " << expected.size() << " pixels differ";
}

// Steps and seeks while paused, each served in a host frame of its own
// unless said otherwise: the picture and the sync view beside it stay
// together, and every key press is one step.
TEST(WindowSeek, WhilePausedEveryStepAndSeekMovesPictureAndSyncViewTogether)
{
    app::Replay replay(app::SessionOptions{}, true);
    app::WindowOptions options;
    options.mute = true;
    options.size = {640 + app::hud_width(480), 480};
    options.start_at = 10 * SECOND;
    options.replay = &replay;
    options.hud = true;

    std::uint64_t paused_at = 0;
    struct Press {
        const char* name;
        std::vector<SDL_Keycode> keys;  // pressed together, in one host frame
        long refreshes;                 // from the refresh paused at; 0 for a seek
        Picoseconds moment;             // for a seek: the moment from the start asked for
    };
    // The refresh numbers are totals from the pause, not the size of each step: four on from -2 is
    // 2, and three back from there is -1. A press that is lost or served twice therefore upsets
    // the rows after it too.
    const Press presses[] = {
        {"back one", {SDLK_COMMA}, -1, 0},
        {"back two", {SDLK_COMMA}, -2, 0},
        {"back three", {SDLK_COMMA}, -3, 0},
        {"on one", {SDLK_PERIOD}, -2, 0},
        {"four on in one host frame", {SDLK_PERIOD, SDLK_PERIOD, SDLK_PERIOD, SDLK_PERIOD}, 2, 0},
        {"three back in one host frame", {SDLK_COMMA, SDLK_COMMA, SDLK_COMMA}, -1, 0},
        {"five seconds on", {SDLK_RIGHT}, 0, 0},
        {"ten seconds on", {SDLK_RIGHT}, 0, 0},
        {"five seconds back", {SDLK_LEFT}, 0, 0},
    };
    Picoseconds seek_from = 0;
    std::size_t next = 0;
    int stage = 0;
    options.on_present = [&](app::Window& w) {
        if (stage == 0 && w.presented() >= 3) {
            press(SDLK_SPACE);
            stage = 1;
            return;
        }
        // Nothing is checked in this present. It falls through to the first press below, so next
        // is at least 1 when stage 2 looks at presses[next - 1].
        if (stage == 1 && w.paused()) {
            paused_at = retrace_at(w.picture_time());
            seek_from = 0;
            stage = 2;
        } else if (stage == 2) {
            // The keys of the press before were served in this host frame.
            const Press& p = presses[next - 1];
            SCOPED_TRACE(p.name);
            EXPECT_TRUE(w.paused());
            if (p.refreshes != 0) {
                // A negative count is converted to unsigned and wraps, which still gives the right
                // sum: -3 lands three below paused_at. That needs paused_at to be at least 3,
                // which a start at 10 s ensures.
                EXPECT_EQ(w.picture_time(), Pc::retrace_start(paused_at + p.refreshes));
                seek_from = w.picture_time();
            } else {
                // A seek may land between two retraces, so the times need not be equal. What must
                // agree is the refresh that the moment falls in.
                EXPECT_EQ(retrace_at(w.picture_time()), retrace_at(w.moment()));
            }
            EXPECT_EQ(w.panel_time(), w.picture_time()) << "the sync view is not the picture's";
        } else {
            return;
        }
        if (next == std::size(presses)) {
            press(SDLK_ESCAPE);
            stage = 3;
            return;
        }
        // All the keys go into the queue within one callback, so the window finds them together in
        // one host frame and has to count each of them.
        for (SDL_Keycode k : presses[next].keys) {
            press(k);
        }
        ++next;
    };
    {
        app::Window window(replay.session(), options);
        EXPECT_EQ(window.run(), 0);
    }
    EXPECT_EQ(stage, 3) << "the window closed before the keys were all pressed";
}

// PageDown and PageUp go to the beginnings of the song's orders, paused or
// playing, as a straight run of the song has them.
TEST(WindowSeek, PageDownAndPageUpGoToTheBeginningsOfOrders)
{
    std::vector<Picoseconds> starts;  // the first row of each order
    {
        app::Replay whole(app::SessionOptions{}, true);
        // The moment lies past the end of the run, so the rows hold the whole song and not a part
        // of it.
        whole.seek(100 * SECOND);
        for (const app::PlayedRow& r : whole.probe()->rows()) {
            // Row 0 is taken as the beginning of an order, so starts[i] is the time of the i-th
            // order played.
            if (r.row == 0) {
                starts.push_back(r.time);
            }
        }
    }
    ASSERT_EQ(starts.size(), 24u);
    app::Replay replay(app::SessionOptions{}, true);
    app::WindowOptions options;
    options.mute = true;
    options.size = {640, 480};
    options.start_at = 10 * SECOND;
    options.replay = &replay;

    // The order playing at 10 s and after.
    const std::size_t current = std::upper_bound(starts.begin(), starts.end(), 10 * SECOND) - starts.begin() - 1;
    struct Press {
        const char* name;
        SDL_Keycode key;
        std::size_t order;  // whose beginning the window goes to
        bool paused;
    };
    // The orders are the places the window must reach, counted from the one playing at the start,
    // and each press begins where the one before left the window.
    const Press presses[] = {
        {"the next order", SDLK_PAGEDOWN, current + 1, false},
        {"the one after", SDLK_PAGEDOWN, current + 2, false},
        {"back one", SDLK_PAGEUP, current + 1, false},
        {"paused: on one", SDLK_PAGEDOWN, current + 2, true},
        {"paused: back two", SDLK_PAGEUP, current, true},
        {"paused: back one more", SDLK_PAGEUP, current - 1, true},
    };
    std::size_t next = 0;
    options.on_present = [&](app::Window& w) {
        // next passes the size of the table once Escape is pressed, and the presents that may
        // still follow are ignored.
        if (next > std::size(presses) || w.presented() < 3) {
            return;
        }
        if (next > 0) {
            const Press& p = presses[next - 1];
            SCOPED_TRACE(p.name);
            EXPECT_EQ(w.paused(), p.paused);
            if (p.paused) {
                EXPECT_EQ(w.moment(), starts[p.order]);
            } else {
                // Playing on from the beginning, a host frame later.
                EXPECT_GE(w.moment() + SECOND / 10, starts[p.order]);
                EXPECT_LT(w.moment(), starts[p.order] + SECOND / 5);
            }
        }
        if (next == std::size(presses)) {
            press(SDLK_ESCAPE);
        } else {
            // Space toggles, so it is pressed just once, before the first paused case. It is
            // queued ahead of the order key and so is read first.
            if (presses[next].paused && !w.paused()) {
                press(SDLK_SPACE);
            }
            press(presses[next].key);
        }
        // Counted once more after Escape, so size + 1 at the end tells that the last press was
        // checked as well as made.
        ++next;
    };
    {
        app::Window window(replay.session(), options);
        EXPECT_EQ(window.run(), 0);
    }
    EXPECT_EQ(next, std::size(presses) + 1) << "the window closed before the keys were all pressed";
}

// The end of the run: a plain run that plays to it ends the window; a key
// that goes past it, or a watched run that plays to it, holds the window
// there, paused on the last refresh, until Home goes on from the start.
TEST(WindowSeek, TheWindowHoldsAtTheEndWhenAKeyPassesItOrWhenWatching)
{
    namespace fs = std::filesystem;
    // Gives Space followed by n full stops: paused_steps(40) is 41 keys, all queued in one host
    // frame.
    auto paused_steps = [](std::size_t n) {
        std::vector<SDL_Keycode> keys(1 + n, SDLK_PERIOD);
        keys[0] = SDLK_SPACE;
        return keys;
    };
    struct Case {
        const char* name;
        Picoseconds start;
        bool watch;
        std::vector<SDL_Keycode> keys;  // after the pause (none: played on)
        bool holds;
    };
    // The end lies a little after 60 s. Right from 58 s asks for 63 s, and 40 refreshes from 60.2
    // s ask for about 60.77 s, so both go past it.
    const Case cases[] = {
        {"a plain run plays to its end", 60 * SECOND, false, {}, false},
        {"Right passes the end while paused", 58 * SECOND, false, {SDLK_SPACE, SDLK_RIGHT}, true},
        {"End goes to the end while playing", 10 * SECOND, false, {SDLK_END}, true},
        // 40 refreshes are 0.57 s; the window plays at most a tenth of a
        // second each host frame before the keys come.
        {"'.' passes the end while paused", 60 * SECOND + 200'000'000'000, false, paused_steps(40), true},
        {"a watched run plays to its end", 60 * SECOND, true, {}, true},
    };
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("zantofluxer-end-test-" + std::to_string(getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the replay and the window, so that it outlives both of them in each pass
        // of the loop.
        std::optional<app::AssetWatch> watch;
        app::SessionOptions session;
        if (c.watch) {
            // Leftovers of a run that was cut short would make the recursive copy fail on files
            // that already exist.
            fs::remove_all(folder);
            fs::copy(ZANTO_ASSET_DIR, folder, fs::copy_options::recursive);
            session.assets = folder;
        }
        app::Replay replay(session, false);
        if (c.watch) {
            watch.emplace(folder);
            // The run and the watch start from the same image, so a later change is a change to
            // what is playing.
            replay.set_image(watch->image());
        }
        app::WindowOptions options;
        options.mute = true;
        options.size = {640, 480};
        options.start_at = c.start;
        options.replay = &replay;
        options.watch = watch ? &*watch : nullptr;

        int stage = 0;
        std::uint64_t held_from = 0;
        Picoseconds last = 0;
        bool held = false;
        bool went_on = false;
        // Stage 1 waits for the end, stage 2 proves that the window stays there, and stage 3
        // checks what Home did. A case without keys passes stage 0 and simply plays on.
        options.on_present = [&](app::Window& w) {
            if (stage == 0 && w.presented() >= 3) {
                for (SDL_Keycode k : c.keys) {
                    press(k);
                }
                stage = 1;
            } else if (stage == 1 && w.at_end()) {
                held_from = w.presented();
                last = w.picture_time();
                // Ten more presents separate a window that holds from one that reports the end and
                // then closes.
                stage = 2;
            } else if (stage == 2 && w.presented() >= held_from + 10) {
                // Still there, paused on the same refresh.
                held = w.paused() && w.at_end() && w.picture_time() == last;
                press(SDLK_HOME);
                stage = 3;
            } else if (stage == 3) {
                went_on = !w.at_end() && w.moment() == 0 && w.paused();
                press(SDLK_ESCAPE);
                stage = 4;
            }
        };
        {
            app::Window window(replay.session(), options);
            EXPECT_EQ(window.run(), 0);
        }
        if (c.holds) {
            EXPECT_EQ(stage, 4);
            EXPECT_TRUE(held);
            EXPECT_TRUE(went_on);
            EXPECT_GT(last, 60 * SECOND);
        } else {
            // A plain run may be seen at its end before the window closes, which is stage 2, but
            // stage 3 would need ten presents more. The exit through DOS shows that the program
            // finished by itself and was not cut off.
            EXPECT_LT(stage, 3) << "the window held at the end";
            EXPECT_TRUE(replay.session().pc().program_exited_through_dos());
        }
        // The watch goes before the folder it looks at is removed.
        watch.reset();
        fs::remove_all(folder);
    }
}

TEST(WindowWatch, AChangedFileRestartsTheRunAtTheMomentAndARefusedOneIsShown)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("zantofluxer-watch-test-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::copy(ZANTO_ASSET_DIR, folder, fs::copy_options::recursive);
    const fs::path script = folder / "text" / "script.txt";
    std::string text;
    {
        std::ifstream in(script, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Changing one letter for another keeps the text's length, so this offset stays good in the
    // changed script and, one byte further on, in the image.
    const std::size_t letter = text.find('Z');  // the first glyph of the first page
    ASSERT_NE(letter, std::string::npos);
    auto write = [](const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };

    app::SessionOptions session;
    session.assets = folder;
    app::Replay replay(session, false);
    std::optional<app::AssetWatch> watch(std::in_place, folder);
    replay.set_image(watch->image());
    app::WindowOptions options;
    options.mute = true;
    options.size = {640, 480};
    options.start_at = 20 * SECOND;
    options.replay = &replay;
    options.watch = &*watch;

    int stage = 0;
    Picoseconds held = 0;
    Uint32 stage_began = 0;
    std::string notice;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> news;
    Picoseconds reloaded_at = 0;
    app::Size size;
    bool kept_playing = false;
    // Restarts the clock with each stage, so the time limit applies to one wait and not to the
    // whole test.
    auto next = [&](int s) {
        stage = s;
        stage_began = SDL_GetTicks();
    };
    options.on_present = [&](app::Window& w) {
        // Each wait is bounded in real time, far beyond the four looks a
        // second the window takes at the folder.
        if (stage > 0 && stage < 6 && SDL_GetTicks() - stage_began > 20000) {
            ADD_FAILURE() << "stage " << stage << " timed out";
            press(SDLK_ESCAPE);
            stage = 6;
            return;
        }
        switch (stage) {
        case 0:
            if (w.presented() >= 3) {
                press(SDLK_SPACE);
                next(1);
            }
            break;
        case 1:
            if (w.paused()) {
                // The file is written after the pause, so the reload has a fixed moment to come
                // back to.
                held = w.moment();
                std::string changed = text;
                changed[letter] = 'Q';
                write(script, changed);
                next(2);
            }
            break;
        case 2:
            if (w.reloads() == 1) {
                EXPECT_EQ(w.moment(), held);
                EXPECT_TRUE(w.paused());
                EXPECT_EQ(w.notice(), app::reload_news({"text/script.txt"}, held));
                reloaded_at = held;
                news = w.read_pixels(size);
                EXPECT_EQ(asset_image.script[1 + letter], 'Q') << "the run does not read the changed file";
                std::string bad = text;
                bad.back() = '$';  // no end mark
                write(script, bad);
                next(3);
            }
            break;
        case 3:
            if (w.notice().find("end mark") != std::string::npos) {
                notice = w.notice();
                // A refused change does not count as a reload, and the image in use still has the
                // Q of the last good script.
                EXPECT_EQ(w.reloads(), 1u);
                EXPECT_EQ(asset_image.script[1 + letter], 'Q') << "the last good run is gone";
                pixels = w.read_pixels(size);
                press(SDLK_SPACE);
                next(4);
            }
            break;
        case 4:
            if (!w.paused()) {
                // The variable is used again here for the moment playing resumed, which is why the
                // reload's moment was saved in reloaded_at.
                held = w.moment();
                next(5);
            }
            break;
        case 5:
            // Moving on by more than the start of retrace 2 shows that the run really plays after
            // the refusal and is not just marked as unpaused.
            if (w.moment() > held + Pc::retrace_start(2)) {
                kept_playing = true;
                press(SDLK_ESCAPE);
                next(6);
            }
            break;
        default:
            break;
        }
    };
    // The capture covers the window's whole life, and it is read after the window is destroyed, so
    // a line written on closing is included.
    testing::internal::CaptureStderr();
    {
        app::Window window(replay.session(), options);
        EXPECT_EQ(window.run(), 0);
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    watch.reset();
    fs::remove_all(folder);
    EXPECT_EQ(stage, 6);
    const std::string line = "zantofluxer: " + app::reload_news({"text/script.txt"}, reloaded_at) + "\n";
    EXPECT_NE(errors.find(line), std::string::npos) << errors;
    // The notice of the reload shows on its green band.
    ASSERT_FALSE(news.empty());
    // The pixel at column 2, row 2, close to the corner so as to read the band's own colour. In a
    // window 640 wide its first byte is (2 * 640 + 2) * 3 = 3846.
    const std::uint8_t* band = &news[(2 * static_cast<std::size_t>(size.width) + 2) * 3];
    EXPECT_EQ(band[0], 0x10);
    EXPECT_EQ(band[1], 0x60);
    EXPECT_EQ(band[2], 0x20);
    EXPECT_TRUE(kept_playing);
    // rfind with position 0 can match at the beginning alone, so this asks that the notice start
    // with the script's path.
    EXPECT_EQ(notice.rfind(script.string() + ": ", 0), 0u) << notice;
    EXPECT_NE(notice.find("end mark"), std::string::npos) << notice;
    // The message shows across the top of the window on its red band.
    ASSERT_FALSE(pixels.empty());
    const std::uint8_t* corner = &pixels[(2 * static_cast<std::size_t>(size.width) + 2) * 3];
    EXPECT_EQ(corner[0], 0x80);
    EXPECT_EQ(corner[1], 0x10);
    EXPECT_EQ(corner[2], 0x10);
}

}  // namespace
