#include "app/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "app/frontend/frame_ring.h"
#include "app/frontend/keys.h"
#include "app/frontend/reload.h"
#include "app/frontend/sync_view.h"
#include "app/frontend/transport.h"
#include "app/frontend/volume.h"
#include "app/run/seek.h"
#include "app/view/hud.h"
#include "app/window/audio_device.h"
#include "app/window/presenter.h"

namespace app {

namespace {

// A wall-clock step longer than this is a host stall: virtual time resumes
// from where it stood instead of catching up.
constexpr machine::Picoseconds MAX_STEP_PS = machine::PS_PER_SECOND / 10;

// A key as the table of keys names it (as browsers do); "" for one it has
// no name for.
std::string key_name(const SDL_Keysym& key)
{
    switch (key.sym) {
    case SDLK_SPACE:
        return " ";
    case SDLK_LEFT:
        return "ArrowLeft";
    case SDLK_RIGHT:
        return "ArrowRight";
    case SDLK_UP:
        return "ArrowUp";
    case SDLK_DOWN:
        return "ArrowDown";
    case SDLK_HOME:
        return "Home";
    case SDLK_END:
        return "End";
    case SDLK_PAGEUP:
        return "PageUp";
    case SDLK_PAGEDOWN:
        return "PageDown";
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return "Enter";
    case SDLK_ESCAPE:
        return "Escape";
    case SDLK_QUESTION:
        return "?";
    case SDLK_SLASH:
        return (key.mod & KMOD_SHIFT) != 0 ? "?" : "/";
    default:
        break;
    }
    if (key.sym >= 0x20 && key.sym < 0x7f) {
        return std::string(1, static_cast<char>(key.sym));
    }
    return "";
}

}  // namespace

// The window's parts, and the run they show: the machine's frames go to the
// ring, the sound to the device; the transport moves the run through the
// deck below, and the presenter shows the ring's entry for the moment.
struct Window::Impl final : Deck {
    Session* session;  // replaced by every seek
    WindowOptions options;
    Presenter presenter;
    AudioDevice audio;
    FrameRing ring;
    SyncView view;
    Transport transport;
    Reload reload;
    Volume volume;
    bool keys_shown = false;                      // the list of keys is over the picture
    std::uint64_t on_screen = ~std::uint64_t{0};  // the ring entry the presenter shows
    bool quit = false;
    bool ended = false;          // the run has ended
    bool played_to_end = false;  // it ended while playing on, not by a key
    bool stopped = false;        // it reached the moment it was to stop at
    bool rebase = false;         // virtual time restarts from the machine's time
    std::vector<std::int16_t> samples;
    // Pacing: the wall clock and virtual time at the last rebase, and when
    // the next host frame is due.
    Uint64 ticks_per_second = 0;
    double refresh = 0;
    Uint64 wall_base = 0;
    machine::Picoseconds virtual_base = 0;
    Uint64 next_present = 0;

    Impl(Session& s, const WindowOptions& o)
        : session(&s),
          options(o),
          presenter(options),
          audio(options.mute),
          view(options.hud),
          reload(options.watch, options.replay)
    {}

    const SyncProbe* probe() const { return options.replay != nullptr ? options.replay->probe() : nullptr; }

    void listen()
    {
        session->pc().set_frame_listener([this](const machine::VideoFrame& frame) {
            ShownPicture& kept = ring.receive(frame);
            if (view.available()) {
                kept.hud = capture_hud(frame.time, frame.index, probe());
            }
        });
    }

    // The run goes on from `target`, where it was taken in virtual time:
    // the display at the moment, the frames and the sound past it.
    void adopt(const ShownPicture& shown, const std::vector<ShownPicture>& later,
               const std::vector<std::int16_t>& sound)
    {
        ring.adopt(session->pc().counters().retraces, shown, later);
        on_screen = ~std::uint64_t{0};
        view.forget();  // the ring's entry numbers start again
        listen();
        audio.restart();
        if (!transport.paused()) {
            audio.play(sound, session->audio_rate());
        }
        rebase = true;
    }

    // Deck: what the transport asks of the run.
    void hold_sound(bool held) override { audio.hold(held); }

    void resume() override
    {
        audio.restart();
        rebase = true;
    }

    void seek(machine::Picoseconds target) override
    {
        session->pc().set_frame_listener(nullptr);
        ended = !options.replay->seek(target, options.hud);
        played_to_end = false;
        session = &options.replay->session();
        adopt(options.replay->shown(), options.replay->later(), options.replay->sound());
    }

    void go_on_to(machine::Picoseconds target) override
    {
        if (session->pc().now() < target && !ended) {
            ended = !session->run_until(target);
            samples.clear();
            session->pull_audio(samples);
        }
    }

    std::optional<std::uint64_t> shown_refresh() const override
    {
        const std::uint64_t n = shown_entry();
        return n == 0 ? std::nullopt : std::optional<std::uint64_t>(ring.refresh(n));
    }

    // The song's orders as the probe saw them played; the next one may lie
    // ahead of the machine, which then runs on until it plays it (a seek
    // follows). Without a next one, the end of the run.
    std::optional<machine::Picoseconds> order_start(machine::Picoseconds from, int direction) override
    {
        const SyncProbe* rows = probe();
        if (rows == nullptr) {
            return std::nullopt;
        }
        for (;;) {
            if (std::optional<machine::Picoseconds> at = app::order_start(rows->rows(), from, direction)) {
                return at;
            }
            if (direction < 0) {
                return std::nullopt;
            }
            if (ended) {
                return session->pc().now();
            }
            go_on_to(session->pc().now() + machine::PS_PER_SECOND);
        }
    }

    // The ring entry (counted from 1) the window shows now, or 0.
    std::uint64_t shown_entry() const { return ring.entry_at(transport.moment()); }

    // Where the window begins: at the moment asked for, or at power-on.
    void start()
    {
        listen();
        if (!options.start_at) {
            return;
        }
        if (options.replay != nullptr) {
            seek(*options.start_at);
        } else {
            ShownPicture shown;
            std::vector<ShownPicture> later;
            std::vector<std::int16_t> sound;
            session->pc().set_frame_listener(nullptr);
            ended = !fast_forward(*session, *options.start_at, shown, later, sound);
            adopt(shown, later, sound);
        }
        transport.set_moment(*options.start_at);
    }

    // A fit change of the watched folder restarts the run at the moment
    // shown; a refused one shows its notice.
    void look_at_folder()
    {
        const Reload::Outcome outcome = reload.look(transport.moment());
        if (outcome == Reload::Outcome::reloaded) {
            seek(transport.moment());
        }
        if (outcome != Reload::Outcome::none) {
            keys_shown = false;
            presenter.set_notice(reload.notice_pixels(), reload.notice_size());
        }
    }

    // ?: the list of keys over the picture, in place of the reload's notice.
    void toggle_keys()
    {
        keys_shown = !keys_shown;
        if (keys_shown) {
            Size size;
            const std::vector<std::uint32_t> pixels = render_key_list(IN_WINDOW, size);
            presenter.set_notice(pixels, size);
        } else {
            presenter.set_notice(reload.notice_pixels(), reload.notice_size());
        }
        presenter.redraw();
    }

    bool hold_at_end();
    void handle_events();
    void act(Action action);
    void advance(machine::Picoseconds stop);
    bool show();
    void pace();
    int finish();
};

// At the end of the run the window either ends or holds there: paused on
// the last refresh, where a seek, a step back or a reload goes on. It holds
// when the end came by a key (a seek or a step past it), and when the run
// played to its end under a watch; a plain run that plays to its end, and
// one that reached the moment it was to stop at, end the window.
bool Window::Impl::hold_at_end()
{
    if (stopped || options.replay == nullptr || (played_to_end && options.watch == nullptr)) {
        return false;
    }
    transport.hold(*this);
    transport.set_moment(std::min(transport.moment(), session->pc().now()));
    return true;
}

void Window::Impl::handle_events()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            quit = true;
        } else if (event.type == SDL_WINDOWEVENT) {
            presenter.redraw();  // uncovered, resized or moved
        } else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT &&
                   event.button.clicks == 2) {
            act(Action::full_screen);
        } else if (event.type == SDL_KEYDOWN) {
            const SDL_Keysym& key = event.key.keysym;
            const std::optional<Action> action =
                action_for_key(key_name(key), (key.mod & KMOD_SHIFT) != 0, (key.mod & KMOD_ALT) != 0,
                               (key.mod & (KMOD_CTRL | KMOD_GUI)) != 0, IN_WINDOW);
            if (action && (event.key.repeat == 0 || repeats(*action))) {
                act(*action);
            }
        }
    }
}

// What a key of the table does in the window. The transport's keys need
// a run to seek in (a replay); the sync view needs its probe.
void Window::Impl::act(Action action)
{
    const bool seekable = options.replay != nullptr;
    const machine::Picoseconds second = machine::PS_PER_SECOND;
    switch (action) {
    case Action::switch_off:
        quit = true;
        break;
    case Action::full_screen:
        presenter.toggle_fullscreen();
        break;
    case Action::sharp:
        presenter.toggle_integer_scale();
        break;
    case Action::keys:
        toggle_keys();
        break;
    case Action::louder:
        volume.louder();
        break;
    case Action::softer:
        volume.softer();
        break;
    case Action::mute:
        volume.toggle_mute();
        break;
    case Action::sync_view:
        if (view.available()) {
            view.toggle();
            presenter.redraw();
        }
        break;
    default:
        if (!seekable) {
            break;
        }
        switch (action) {
        case Action::pause:
            transport.toggle_pause();
            break;
        case Action::back:
            transport.jump_back(JUMP_SECONDS * second);
            break;
        case Action::on:
            transport.jump_on(JUMP_SECONDS * second);
            break;
        case Action::back_fine:
            transport.jump_back(FINE_JUMP_SECONDS * second);
            break;
        case Action::on_fine:
            transport.jump_on(FINE_JUMP_SECONDS * second);
            break;
        case Action::to_start:
            transport.go_to_start();
            break;
        case Action::to_end:
            transport.go_to_end();
            break;
        case Action::next_order:
            transport.next_order();
            break;
        case Action::previous_order:
            transport.previous_order();
            break;
        case Action::step_back:
            transport.step_back();
            break;
        case Action::step_on:
            transport.step_on();
            break;
        default:
            break;
        }
    }
    audio.set_gain(volume.gain());
}

// Runs the machine on to the wall clock's time (not past `stop`), feeds
// its sound to the device and puts the moment shown the sound's latency
// behind the machine.
void Window::Impl::advance(machine::Picoseconds stop)
{
    const Uint64 wall = SDL_GetPerformanceCounter();
    if (rebase || transport.paused()) {
        rebase = false;
        wall_base = wall;
        virtual_base = session->pc().now();
    }
    if (transport.paused()) {
        return;
    }
    const auto elapsed = static_cast<machine::Picoseconds>(static_cast<unsigned __int128>(wall - wall_base) *
                                                           machine::PS_PER_SECOND / ticks_per_second);
    machine::Picoseconds target = virtual_base + elapsed;
    const machine::Picoseconds now = session->pc().now();
    if (target > now + MAX_STEP_PS) {
        // A stall: go on from here, one host frame later.
        target = now + static_cast<machine::Picoseconds>(refresh * 1e12);
        virtual_base = target;
        wall_base = wall;
    }
    target = std::min(target, stop);
    ended = !session->run_until(target);
    played_to_end = ended;
    if (!ended && session->pc().now() >= stop) {
        session->switch_off();
        ended = true;
        stopped = true;
    }
    samples.clear();
    session->pull_audio(samples);
    audio.play(samples, session->audio_rate());
    const machine::Picoseconds shown_time = session->pc().now();
    const machine::Picoseconds latency = audio.latency();
    transport.set_moment(shown_time > latency ? shown_time - latency : 0);
}

// Presents the ring's entry for the moment; true when it is a picture the
// window did not show before.
bool Window::Impl::show()
{
    const std::uint64_t n = shown_entry();
    const bool changed = n != on_screen;
    if (changed) {
        on_screen = n;
        presenter.show_picture(ring.entry(n).picture);
    }
    if (view.shown()) {
        view.select(on_screen, ring);
    }
    presenter.present(view);
    return changed;
}

// Paces to the host's refresh when presenting does not wait for it.
void Window::Impl::pace()
{
    next_present += static_cast<Uint64>(refresh * static_cast<double>(ticks_per_second));
    const Uint64 after = SDL_GetPerformanceCounter();
    if (after < next_present) {
        const auto ms = static_cast<Uint32>((next_present - after) * 1000 / ticks_per_second);
        if (ms > 0) {
            SDL_Delay(ms);
        }
    } else if (after - next_present > ticks_per_second / 10) {
        next_present = after;
    }
}

// Switches the machine off unless the run ended; when it did, lets the last
// of the sound play out. Returns the exit code.
int Window::Impl::finish()
{
    session->pc().set_frame_listener(nullptr);
    if (!session->ended()) {
        session->switch_off();
        return 0;
    }
    if (!transport.paused()) {
        while (audio.playing_out() && !quit) {
            SDL_Delay(5);
            handle_events();
        }
    }
    return session->pc().exit_code();
}

Window::Window(Session& session, const WindowOptions& options) : impl_(std::make_unique<Impl>(session, options)) {}

Window::~Window() = default;

bool Window::has_audio() const { return impl_->audio.open(); }

bool Window::renders_in_software() const { return impl_->presenter.software(); }

bool Window::paused() const { return impl_->transport.paused(); }

std::uint64_t Window::reloads() const { return impl_->reload.count(); }

const std::string& Window::notice() const { return impl_->reload.notice(); }

bool Window::hud_shown() const { return impl_->view.shown(); }

Rect Window::hud_rect() const
{
    return impl_->view.shown() ? impl_->view.panel_area(impl_->presenter.output_size()) : Rect{};
}

machine::Picoseconds Window::moment() const { return impl_->transport.moment(); }

machine::Picoseconds Window::picture_time() const { return impl_->ring.entry(impl_->shown_entry()).time; }

machine::Picoseconds Window::panel_time() const { return impl_->view.state().time; }

bool Window::at_end() const { return impl_->ended; }

bool Window::fullscreen() const { return impl_->presenter.fullscreen(); }

double Window::volume() const { return impl_->volume.level(); }

bool Window::muted() const { return impl_->volume.muted(); }

bool Window::integer_scale() const { return impl_->presenter.integer_scale(); }

bool Window::keys_shown() const { return impl_->keys_shown; }

void Window::close() { impl_->quit = true; }

std::vector<std::uint8_t> Window::read_pixels(Size& size) { return impl_->presenter.read_pixels(size); }

int Window::run()
{
    Impl& w = *impl_;
    w.start();
    w.ticks_per_second = SDL_GetPerformanceFrequency();
    w.refresh = w.presenter.refresh_seconds();
    w.wall_base = SDL_GetPerformanceCounter();
    w.virtual_base = w.session->pc().now();
    w.next_present = w.wall_base;
    const machine::Picoseconds stop = w.options.stop_at.value_or(~machine::Picoseconds{0});
    w.ended = w.ended || w.session->ended();
    while (!w.quit && !(w.ended && !w.hold_at_end())) {
        w.handle_events();
        if (w.quit) {
            break;
        }
        w.transport.serve(w);
        w.look_at_folder();
        if (w.ended && !w.hold_at_end()) {
            break;
        }
        w.advance(stop);
        pictures_shown_ += w.show() ? 1 : 0;
        ++presented_;
        if (w.options.on_present) {
            w.options.on_present(*this);
        }
        w.pace();
    }
    return w.finish();
}

}  // namespace app
