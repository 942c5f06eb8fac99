#include "app/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>
#include <string>

#include "app/error.h"
#include "app/view/hud.h"
#include "app/run/seek.h"
#include "app/watch/watch.h"

namespace app {

namespace {

constexpr int DEVICE_RATE = 48000;
constexpr int DEVICE_BUFFER_FRAMES = 256;  // 5.3 ms at 48 kHz
constexpr int BYTES_PER_FRAME = 4;         // 16-bit stereo
// The sound queued ahead of the device is kept between these bounds: the
// lower covers one host frame of jitter, the upper keeps the latency under
// about 50 ms in all.
constexpr double QUEUE_LEAD_SECONDS = 0.025;
constexpr double QUEUE_MAX_SECONDS = 0.060;
// A wall-clock step longer than this is a host stall: virtual time resumes
// from where it stood instead of catching up.
constexpr machine::Picoseconds MAX_STEP_PS = machine::PS_PER_SECOND / 10;
// Tries at a named display that does not answer, and the pause between them.
constexpr int DISPLAY_ATTEMPTS = 10;
constexpr Uint32 DISPLAY_RETRY_MS = 50;
// Machine frames kept for the picture's delay.
constexpr std::size_t FRAME_RING = 8;
// How often a watched asset folder is looked at.
constexpr Uint64 WATCH_POLLS_PER_SECOND = 4;

std::string sdl_error() { return SDL_GetError(); }

// Sends what libraries print on stderr to /dev/null while it lives: the
// program reports a missing display or sound device in one line of its own.
class QuietStderr {
public:
    QuietStderr()
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null >= 0) {
            dup2(null, STDERR_FILENO);
        }
        if (null >= 0) {
            close(null);
        }
    }
    ~QuietStderr() { restore(); }
    void restore()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }

private:
    int saved_ = -1;
};

} // namespace

struct Window::Impl {
    Session* session;  // replaced by every seek
    WindowOptions options;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* source = nullptr;     // 320 x 200
    SDL_Texture* upscaled = nullptr;   // whole-number enlargement for sharp scaling
    Size upscaled_size;
    SDL_AudioDeviceID device = 0;
    SDL_AudioStream* stream = nullptr;
    unsigned stream_rate = 0;
    bool quit = false;
    bool software = false;  // no graphics processor draws the window
    bool direct = false;    // the picture is scaled into the window's pixels here
    std::unique_ptr<Scaler> direct_scaler;
    bool direct_dirty = true;  // the window's pixels must be drawn again
    const Picture black{};
    bool video_initialised = false;
    bool audio_initialised = false;

    struct Shown {
        std::uint64_t index = 0;  // the retrace that published it
        machine::Picoseconds time = 0;
        Picture picture;
        HudState hud;  // with the sync view
    };
    std::array<Shown, FRAME_RING> ring{};
    bool hud_on = false;
    // Live reload: when the folder was last looked at, and what it said.
    Uint64 last_watch = 0;
    std::uint64_t reloads = 0;
    std::string notice;
    SDL_Texture* notice_texture = nullptr;
    Size notice_size;
    std::vector<std::uint32_t> notice_pixels;
    SDL_Texture* panel = nullptr;
    std::uint64_t on_panel = ~std::uint64_t{0};  // ring entry in the panel
    std::vector<std::uint32_t> panel_pixels;
    std::uint64_t published = 0;    // frames received from the machine
    std::uint64_t on_texture = ~std::uint64_t{0};  // ring entry in the texture
    // After a seek, the frames of the new run begin here: the display at
    // the moment sought, never black before it.
    std::uint64_t floor = 0;
    bool paused = false;
    // The virtual time the picture belongs to: the machine's time less the
    // sound's latency while playing; held while paused.
    machine::Picoseconds moment = 0;
    // What the keys asked for since the last host frame.
    bool toggle_pause = false;
    bool seek_wanted = false;
    machine::Picoseconds seek_target = 0;
    int step = 0;          // refreshes to step while paused, -1 or +1
    bool rebase = false;   // virtual time restarts from the machine's time
    bool ended = false;    // the run has ended
    std::vector<std::int16_t> samples;
    std::vector<std::uint8_t> converted;
    std::array<std::uint32_t, 64000> argb{};

    Impl(Session& s, const WindowOptions& o) : session(&s), options(o), hud_on(o.hud) {}

    ~Impl()
    {
        if (stream != nullptr) {
            SDL_FreeAudioStream(stream);
        }
        if (device != 0) {
            SDL_CloseAudioDevice(device);
        }
        if (upscaled != nullptr) {
            SDL_DestroyTexture(upscaled);
        }
        if (panel != nullptr) {
            SDL_DestroyTexture(panel);
        }
        if (notice_texture != nullptr) {
            SDL_DestroyTexture(notice_texture);
        }
        if (source != nullptr) {
            SDL_DestroyTexture(source);
        }
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        if (audio_initialised) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        if (video_initialised) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }

    [[noreturn]] static void no_window(const std::string& why)
    {
        throw Failure("cannot open a window (" + why + "); to capture the demo without one, use --record FILE.mp4");
    }

    // Whether the host has a graphics device node at all; an X or Wayland
    // display without one draws through the processor whatever the driver.
    static bool has_graphics_device()
    {
#ifdef __linux__
        std::error_code error;
        return std::filesystem::is_directory("/dev/dri", error) &&
               !std::filesystem::is_empty("/dev/dri", error) && !error;
#else
        return true;
#endif
    }

    // Whether an OpenGL renderer draws through a rasteriser on the processor.
    static bool renders_in_software(SDL_Renderer* renderer)
    {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer, &info);
        if (std::strncmp(info.name, "opengl", 6) != 0) {
            return false;
        }
        using GetString = const unsigned char* (*)(unsigned);
        auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const unsigned GL_RENDERER_NAME = 0x1F01;
        const char* name = get_string ? reinterpret_cast<const char*>(get_string(GL_RENDERER_NAME)) : nullptr;
        if (name == nullptr) {
            return false;
        }
        std::string text = name;
        return text.find("llvmpipe") != std::string::npos || text.find("softpipe") != std::string::npos ||
               text.find("Software Rasterizer") != std::string::npos;
    }

    void open_window()
    {
        // SDL falls back to drawing into memory when no display answers;
        // that counts as no display unless asked for by name. A display
        // that is named but slow to answer (a busy virtual one) gets a few
        // more tries.
        bool named = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
        bool chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
        for (int attempt = 0;; ++attempt) {
            int video = 0;
            {
                QuietStderr quiet;  // the display libraries' own complaints
                video = SDL_InitSubSystem(SDL_INIT_VIDEO);
            }
            if (video != 0) {
                no_window(sdl_error());
            }
            std::string driver = SDL_GetCurrentVideoDriver();
            if (chosen || (driver != "offscreen" && driver != "dummy")) {
                break;
            }
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            if (!named || attempt == DISPLAY_ATTEMPTS - 1) {
                no_window("no display");
            }
            SDL_Delay(DISPLAY_RETRY_MS);
        }
        video_initialised = true;
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (options.fullscreen) {
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        }
        window = SDL_CreateWindow("zantofluxer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.size.width,
                                  options.size.height, flags);
        if (window == nullptr) {
            no_window(sdl_error());
        }
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        // Probing for an accelerated renderer on a machine with no graphics
        // device loads a whole rasteriser (tens of megabytes) only to find
        // that it runs on the processor.
        if (has_graphics_device()) {
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        }
        SDL_RendererInfo info{};
        if (renderer != nullptr) {
            SDL_GetRendererInfo(renderer, &info);
        }
        software = renderer == nullptr || (info.flags & SDL_RENDERER_SOFTWARE) != 0 || renders_in_software(renderer);
        if (software) {
            // Without a graphics processor the picture is scaled here,
            // straight into the window's own pixels: one pass, no copies.
            if (renderer != nullptr) {
                SDL_DestroyRenderer(renderer);
                renderer = nullptr;
            }
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            SDL_Surface* surface = SDL_GetWindowSurface(window);
            direct = surface != nullptr && surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000 &&
                     surface->format->Gmask == 0xFF00 && surface->format->Bmask == 0xFF;
            if (!direct) {
                renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
                if (renderer == nullptr) {
                    no_window(sdl_error());
                }
            }
        }
        if (options.scaling == Scaling::automatic) {
            options.scaling = software ? Scaling::nearest : Scaling::sharp;
        }
        SDL_ShowCursor(SDL_DISABLE);
        if (direct) {
            return;
        }
        source = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, SCREEN_W, SCREEN_H);
        if (source == nullptr) {
            no_window(sdl_error());
        }
        SDL_SetTextureScaleMode(source, SDL_ScaleModeNearest);
        if (options.hud) {
            panel = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, HUD_W, HUD_H);
            if (panel == nullptr) {
                no_window(sdl_error());
            }
            SDL_SetTextureScaleMode(panel, SDL_ScaleModeNearest);
        }
    }

    const SyncProbe* probe() const { return options.replay != nullptr ? options.replay->probe() : nullptr; }

    // Where the picture's 4:3 area and the sync view go in an output of
    // `size`: the two side by side, centred; without the view, the picture
    // has it all.
    Rect picture_area(Size size) const
    {
        if (!hud_on) {
            return Rect{0, 0, size.width, size.height};
        }
        int h = std::min(size.height, size.width * 3 * HUD_H / (4 * HUD_H + 3 * HUD_W));
        const int w = h * 4 / 3;
        const int total = w + hud_width(h);
        return Rect{std::max(0, (size.width - total) / 2), (size.height - h) / 2, w, h};
    }

    Rect panel_area(Size size) const
    {
        Rect picture = picture_area(size);
        return Rect{picture.x + picture.width, picture.y, hud_width(picture.height), picture.height};
    }

    // The sync view of ring entry `n` (0: before the first frame).
    const std::vector<std::uint32_t>& panel_for(std::uint64_t n)
    {
        if (n != on_panel || panel_pixels.empty()) {
            on_panel = n;
            const HudState empty{};
            const HudState& state = n == 0 ? empty : ring[(n - 1) % FRAME_RING].hud;
            const Picture& picture = n == 0 ? black : ring[(n - 1) % FRAME_RING].picture;
            panel_pixels = render_hud(state, picture.dac);
        }
        return panel_pixels;
    }

    void open_audio()
    {
        if (options.mute) {
            return;
        }
        std::string why;
        QuietStderr quiet;  // the sound libraries' own complaints
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = sdl_error();
        } else {
            audio_initialised = true;
            SDL_AudioSpec want{};
            want.freq = DEVICE_RATE;
            want.format = AUDIO_S16SYS;
            want.channels = 2;
            want.samples = DEVICE_BUFFER_FRAMES;
            SDL_AudioSpec have{};
            device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (device == 0) {
                why = sdl_error();
            }
        }
        quiet.restore();
        if (device == 0) {
            std::fprintf(stderr, "zantofluxer: no audio device (%s); playing without sound (--wav or --record capture it)\n",
                         why.c_str());
            return;
        }
        queue_silence(QUEUE_LEAD_SECONDS);
        SDL_PauseAudioDevice(device, 0);
    }

    void queue_silence(double seconds)
    {
        std::vector<std::uint8_t> silence(static_cast<std::size_t>(seconds * DEVICE_RATE) * BYTES_PER_FRAME, 0);
        SDL_QueueAudio(device, silence.data(), static_cast<Uint32>(silence.size()));
    }

    double queued_seconds() const
    {
        return static_cast<double>(SDL_GetQueuedAudioSize(device)) / (DEVICE_RATE * BYTES_PER_FRAME);
    }

    // How far the sound that leaves the speaker now lags virtual time.
    machine::Picoseconds audio_latency() const
    {
        if (device == 0) {
            return 0;
        }
        double seconds = queued_seconds() + static_cast<double>(DEVICE_BUFFER_FRAMES) / DEVICE_RATE;
        return static_cast<machine::Picoseconds>(seconds * 1e12);
    }

    void feed_audio()
    {
        samples.clear();
        session->pull_audio(samples);
        queue_samples();
    }

    // Sends `samples`, at the card's rate, to the device.
    void queue_samples()
    {
        if (device == 0 || samples.empty()) {
            return;
        }
        unsigned rate = session->audio_rate();
        if (stream == nullptr || rate != stream_rate) {
            if (stream != nullptr) {
                SDL_AudioStreamFlush(stream);
                move_stream_to_device();
                SDL_FreeAudioStream(stream);
            }
            stream = SDL_NewAudioStream(AUDIO_S16SYS, 2, static_cast<int>(rate), AUDIO_S16SYS, 2, DEVICE_RATE);
            stream_rate = rate;
            if (stream == nullptr) {
                return;
            }
        }
        SDL_AudioStreamPut(stream, samples.data(), static_cast<int>(samples.size() * sizeof(std::int16_t)));
        move_stream_to_device();
        double queued = queued_seconds();
        if (queued < 0.002) {
            queue_silence(QUEUE_LEAD_SECONDS);  // ran dry after a stall
        } else if (queued > QUEUE_MAX_SECONDS) {
            SDL_ClearQueuedAudio(device);  // the device clock fell behind
            queue_silence(QUEUE_LEAD_SECONDS);
        }
    }

    void move_stream_to_device()
    {
        int available = SDL_AudioStreamAvailable(stream);
        if (available <= 0) {
            return;
        }
        converted.resize(static_cast<std::size_t>(available));
        int got = SDL_AudioStreamGet(stream, converted.data(), available);
        if (got > 0) {
            SDL_QueueAudio(device, converted.data(), static_cast<Uint32>(got));
        }
    }

    void on_frame(const machine::VideoFrame& frame)
    {
        Shown& slot = ring[published % FRAME_RING];
        slot.index = frame.index;
        slot.time = frame.time;
        slot.picture.assign(frame);
        if (options.hud) {
            slot.hud = capture_hud(frame.time, frame.index, probe());
        }
        ++published;
    }

    // The newest frame finished by `time`, as a count of published frames
    // (0: none yet).
    std::uint64_t frame_for(machine::Picoseconds time) const
    {
        std::uint64_t oldest = published > FRAME_RING ? published - FRAME_RING : 0;
        std::uint64_t n = published;
        while (n > oldest && ring[(n - 1) % FRAME_RING].time > time) {
            --n;
        }
        n = n == oldest && oldest > 0 ? oldest + 1 : n;
        return std::max(n, floor);
    }

    // Drops the sound queued for the device, so that what plays next
    // follows from the machine's time.
    void restart_audio()
    {
        if (device == 0) {
            return;
        }
        SDL_ClearQueuedAudio(device);
        if (stream != nullptr) {
            SDL_FreeAudioStream(stream);
            stream = nullptr;
        }
        queue_silence(QUEUE_LEAD_SECONDS);
    }

    void listen()
    {
        session->pc().set_frame_listener([this](const machine::VideoFrame& frame) { on_frame(frame); });
    }

    // A fresh run from power-on to `target` (or to its end), shown from
    // there.
    void seek_to(machine::Picoseconds target)
    {
        session->pc().set_frame_listener(nullptr);
        ended = !options.replay->seek(target, options.hud);
        session = &options.replay->session();
        adopt(target, options.replay->shown(), options.replay->later(), options.replay->sound());
    }

    // The run goes on from `target`, where it was taken in virtual time:
    // the display at the moment, the frames and the sound past it.
    void adopt(machine::Picoseconds target, const ShownPicture& shown, const std::vector<ShownPicture>& later,
               const std::vector<std::int16_t>& sound)
    {
        published = 0;
        on_texture = ~std::uint64_t{0};
        floor = 0;
        std::size_t before = session->pc().counters().retraces - later.size();
        if (before > 0) {
            Shown& slot = ring[published++ % FRAME_RING];
            slot.index = before - 1;
            slot.time = shown.time;
            slot.picture = shown.picture;
            slot.hud = shown.hud;
            floor = 1;
        }
        for (const ShownPicture& frame : later) {
            Shown& slot = ring[published % FRAME_RING];
            slot.index = before + published - floor;
            slot.time = frame.time;
            slot.picture = frame.picture;
            slot.hud = frame.hud;
            ++published;
        }
        listen();
        restart_audio();
        samples.assign(sound.begin(), sound.end());
        if (!paused) {
            queue_samples();
        }
        samples.clear();
        moment = target;
        rebase = true;
    }

    // Looks at the watched folder a few times a second: a fit change
    // restarts the run at the moment shown; a refused one is told on stderr
    // and in the window, and the run goes on as it was.
    void watch_folder()
    {
        const Uint64 now = SDL_GetPerformanceCounter();
        if (options.watch == nullptr || options.replay == nullptr ||
            now - last_watch < SDL_GetPerformanceFrequency() / WATCH_POLLS_PER_SECOND) {
            return;
        }
        last_watch = now;
        switch (options.watch->poll()) {
        case AssetWatch::Change::none:
            return;
        case AssetWatch::Change::fit:
            options.replay->set_image(options.watch->image());
            seek_to(moment);
            ++reloads;
            set_notice("");
            return;
        case AssetWatch::Change::refused:
            for (const std::string& fault : options.watch->faults()) {
                std::fprintf(stderr, "zantofluxer: %s\n", fault.c_str());
            }
            const std::size_t more = options.watch->faults().size() - 1;
            set_notice(options.watch->faults().front() +
                       (more > 0 ? " (and " + std::to_string(more) + " more on stderr)" : ""));
            return;
        }
    }

    void set_notice(const std::string& text)
    {
        notice = text;
        notice_pixels = text.empty() ? std::vector<std::uint32_t>{} : render_notice(text, notice_size);
        if (notice_texture != nullptr) {
            SDL_DestroyTexture(notice_texture);
            notice_texture = nullptr;
        }
        if (!notice_pixels.empty() && renderer != nullptr) {
            notice_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                               notice_size.width, notice_size.height);
            if (notice_texture != nullptr) {
                SDL_UpdateTexture(notice_texture, nullptr, notice_pixels.data(), notice_size.width * 4);
            }
        }
        direct_dirty = true;
    }

    // Where the notice goes in an output of `size`: across the top, at
    // twice the font's size while it fits, smaller when it does not.
    Rect notice_rect(Size size) const
    {
        int w = notice_size.width * 2, h = notice_size.height * 2;
        if (w > size.width) {
            h = std::max(1, h * size.width / w);
            w = size.width;
        }
        return Rect{0, 0, w, std::min(h, size.height)};
    }

    // The ring entry (counted from 1) that the window shows now, or 0.
    std::uint64_t shown_entry() const { return frame_for(moment); }

    // Pause, seeks and steps, as the keys asked.
    void serve_requests()
    {
        if (toggle_pause) {
            toggle_pause = false;
            paused = !paused;
            if (device != 0) {
                SDL_PauseAudioDevice(device, paused ? 1 : 0);
            }
            if (!paused) {
                restart_audio();
                rebase = true;
            }
        }
        if (seek_wanted) {
            seek_wanted = false;
            seek_to(seek_target);
        }
        if (step == 0) {
            return;
        }
        const int direction = step;
        step = 0;
        std::uint64_t n = shown_entry();
        if (n == 0) {
            if (direction > 0) {
                go_on_to(machine::Pc::retrace_start(0));
            }
            return;
        }
        std::uint64_t index = ring[(n - 1) % FRAME_RING].index;
        if (direction > 0) {
            go_on_to(machine::Pc::retrace_start(index + 1));
        } else if (index > 0) {
            seek_to(machine::Pc::retrace_start(index - 1));
        }
    }

    // Forward in the same run: the machine goes on to `target` if it is not
    // there yet; the sound on the way is dropped (the window is paused).
    void go_on_to(machine::Picoseconds target)
    {
        if (session->pc().now() < target && !ended) {
            ended = !session->run_until(target);
            samples.clear();
            session->pull_audio(samples);
        }
        moment = target;
    }

    void upload(std::uint64_t n)
    {
        if (n == on_texture) {
            return;
        }
        on_texture = n;
        if (direct) {
            direct_dirty = true;
            return;
        }
        if (n == 0) {
            argb.fill(0xFF000000u);
        } else {
            const Picture& picture = ring[(n - 1) % FRAME_RING].picture;
            std::array<std::uint32_t, 256> colours{};
            const auto palette = picture.palette();
            for (int i = 0; i < 256; ++i) {
                colours[i] = 0xFF000000u | (std::uint32_t{palette[i * 3]} << 16) |
                             (std::uint32_t{palette[i * 3 + 1]} << 8) | palette[i * 3 + 2];
            }
            for (std::size_t i = 0; i < argb.size(); ++i) {
                argb[i] = colours[picture.pixels[i]];
            }
        }
        SDL_UpdateTexture(source, nullptr, argb.data(), SCREEN_W * 4);
    }

    // Draws and presents the window; false when nothing changed.
    bool present()
    {
        if (direct) {
            return draw_direct();
        }
        draw();
        if (notice_texture != nullptr) {
            int width = 0;
            int height = 0;
            SDL_GetRendererOutputSize(renderer, &width, &height);
            const Rect n = notice_rect(Size{width, height});
            const SDL_Rect dest{n.x, n.y, n.width, n.height};
            SDL_RenderCopy(renderer, notice_texture, nullptr, &dest);
        }
        SDL_RenderPresent(renderer);
        return true;
    }

    bool draw_direct()
    {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (surface == nullptr) {
            return false;
        }
        Size whole{surface->w, surface->h};
        const Rect area = picture_area(whole);
        Size size{area.width, area.height};
        if (!direct_scaler || !(direct_scaler->frame() == size)) {
            Filter filter = options.scaling == Scaling::nearest ? Filter::nearest : Filter::area;
            direct_scaler = std::make_unique<Scaler>(size, options.integer_scale, filter);
            direct_dirty = true;
        }
        if (!direct_dirty) {
            return false;
        }
        direct_dirty = false;
        const Picture& picture = on_texture == 0 ? black : ring[(on_texture - 1) % FRAME_RING].picture;
        direct_scaler->prepare(picture);
        if (SDL_MUSTLOCK(surface)) {
            SDL_LockSurface(surface);
        }
        auto* pixels = static_cast<std::uint32_t*>(surface->pixels);
        const std::ptrdiff_t stride = surface->pitch / 4;
        if (hud_on) {
            SDL_FillRect(surface, nullptr, 0);
            const Rect p = panel_area(whole);
            scale_hud(panel_for(on_texture), p.width, p.height, pixels + p.y * stride + p.x, stride);
        }
        direct_scaler->rows_to_xrgb(0, size.height, pixels + area.y * stride + area.x, stride);
        if (!notice_pixels.empty()) {
            const Rect n = notice_rect(whole);
            scale_pixels(notice_pixels.data(), notice_size, n.width, n.height, pixels + n.y * stride + n.x, stride);
        }
        if (SDL_MUSTLOCK(surface)) {
            SDL_UnlockSurface(surface);
        }
        SDL_UpdateWindowSurface(window);
        return true;
    }

    void draw()
    {
        int width = 0;
        int height = 0;
        SDL_GetRendererOutputSize(renderer, &width, &height);
        const Rect area = picture_area(Size{width, height});
        Rect r = picture_rect(Size{area.width, area.height}, options.integer_scale);
        r.x += area.x;
        r.y += area.y;
        SDL_Rect dest{r.x, r.y, r.width, r.height};
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        if (hud_on && panel != nullptr) {
            const std::uint64_t before = on_panel;
            const std::vector<std::uint32_t>& pixels = panel_for(on_texture);
            if (on_panel != before) {
                SDL_UpdateTexture(panel, nullptr, pixels.data(), HUD_W * 4);
            }
            const Rect p = panel_area(Size{width, height});
            const SDL_Rect panel_dest{p.x, p.y, p.width, p.height};
            SDL_RenderCopy(renderer, panel, nullptr, &panel_dest);
        }
        bool whole = r.width % SCREEN_W == 0 && r.height % SCREEN_H == 0;
        if (options.scaling == Scaling::nearest || whole || !SDL_RenderTargetSupported(renderer)) {
            SDL_RenderCopy(renderer, source, nullptr, &dest);
            return;
        }
        // Sharp: enlarge by the whole factors just above the fit, then let
        // the smooth scaler take it down the rest of the way.
        Size need{SCREEN_W * ((r.width + SCREEN_W - 1) / SCREEN_W), SCREEN_H * ((r.height + SCREEN_H - 1) / SCREEN_H)};
        if (upscaled == nullptr || !(need == upscaled_size)) {
            if (upscaled != nullptr) {
                SDL_DestroyTexture(upscaled);
            }
            upscaled = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, need.width,
                                         need.height);
            upscaled_size = need;
            if (upscaled == nullptr) {
                SDL_RenderCopy(renderer, source, nullptr, &dest);
                return;
            }
            SDL_SetTextureScaleMode(upscaled, SDL_ScaleModeLinear);
        }
        SDL_SetRenderTarget(renderer, upscaled);
        SDL_RenderCopy(renderer, source, nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_RenderCopy(renderer, upscaled, nullptr, &dest);
    }

    void handle_events()
    {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) {
                quit = true;
            } else if (event.type == SDL_WINDOWEVENT) {
                direct_dirty = true;  // uncovered, resized or moved: draw it all again
            } else if (event.type == SDL_KEYDOWN) {
                SDL_Keycode key = event.key.keysym.sym;
                if (key == SDLK_ESCAPE) {
                    quit = true;
                } else if (options.replay != nullptr && handle_seek_key(event.key)) {
                    // a seek, a step or the pause
                } else if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (event.key.keysym.mod & KMOD_ALT) &&
                           event.key.repeat == 0) {
                    bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
                    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                }
            }
        }
    }

    // Space, Left, Right, Home, ',' and '.'; false for any other key.
    bool handle_seek_key(const SDL_KeyboardEvent& key)
    {
        const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
        const machine::Picoseconds jump = (shift ? 1 : 5) * machine::PS_PER_SECOND;
        switch (key.keysym.sym) {
        case SDLK_SPACE:
            if (key.repeat == 0) {
                toggle_pause = !toggle_pause;
            }
            return true;
        case SDLK_LEFT:
            seek_target = (seek_wanted ? seek_target : moment);
            seek_target = seek_target > jump ? seek_target - jump : 0;
            seek_wanted = true;
            return true;
        case SDLK_RIGHT:
            seek_target = (seek_wanted ? seek_target : moment) + jump;
            seek_wanted = true;
            return true;
        case SDLK_h:
            if (options.hud && key.repeat == 0) {
                hud_on = !hud_on;
                direct_dirty = true;
            }
            return true;
        case SDLK_HOME:
            seek_target = 0;
            seek_wanted = true;
            return true;
        case SDLK_COMMA:
        case SDLK_PERIOD:
            if (paused || toggle_pause) {
                step = key.keysym.sym == SDLK_PERIOD ? 1 : -1;
            }
            return true;
        default:
            return false;
        }
    }

    double refresh_seconds() const
    {
        SDL_DisplayMode mode{};
        int display = SDL_GetWindowDisplayIndex(window);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
            return 1.0 / mode.refresh_rate;
        }
        return 1.0 / 60;
    }
};

Window::Window(Session& session, const WindowOptions& options) : impl_(std::make_unique<Impl>(session, options))
{
    impl_->open_window();
    impl_->open_audio();
}

Window::~Window() = default;

bool Window::has_audio() const { return impl_->device != 0; }

bool Window::renders_in_software() const { return impl_->software; }

bool Window::paused() const { return impl_->paused; }

std::uint64_t Window::reloads() const { return impl_->reloads; }

const std::string& Window::notice() const { return impl_->notice; }

bool Window::hud_shown() const { return impl_->hud_on; }

Rect Window::hud_rect() const
{
    Size size;
    if (impl_->direct) {
        SDL_Surface* surface = SDL_GetWindowSurface(impl_->window);
        size = Size{surface->w, surface->h};
    } else {
        SDL_GetRendererOutputSize(impl_->renderer, &size.width, &size.height);
    }
    return impl_->hud_on ? impl_->panel_area(size) : Rect{};
}

machine::Picoseconds Window::moment() const { return impl_->moment; }

machine::Picoseconds Window::picture_time() const
{
    std::uint64_t n = impl_->shown_entry();
    return n == 0 ? 0 : impl_->ring[(n - 1) % FRAME_RING].time;
}

bool Window::fullscreen() const { return (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

void Window::close() { impl_->quit = true; }

std::vector<std::uint8_t> Window::read_pixels(Size& size)
{
    if (impl_->direct) {
        SDL_Surface* surface = SDL_GetWindowSurface(impl_->window);
        size = Size{surface->w, surface->h};
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size.width) * size.height * 3);
        SDL_ConvertPixels(size.width, size.height, surface->format->format, surface->pixels, surface->pitch,
                          SDL_PIXELFORMAT_RGB24, rgb.data(), size.width * 3);
        return rgb;
    }
    SDL_GetRendererOutputSize(impl_->renderer, &size.width, &size.height);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size.width) * size.height * 3);
    SDL_RenderReadPixels(impl_->renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), size.width * 3);
    return rgb;
}

int Window::run()
{
    Impl& w = *impl_;
    w.listen();
    if (w.options.start_at) {
        if (w.options.replay != nullptr) {
            w.seek_to(*w.options.start_at);
        } else {
            ShownPicture shown;
            std::vector<ShownPicture> later;
            std::vector<std::int16_t> sound;
            w.session->pc().set_frame_listener(nullptr);
            w.ended = !fast_forward(*w.session, *w.options.start_at, shown, later, sound);
            w.adopt(*w.options.start_at, shown, later, sound);
        }
    }
    const Uint64 ticks_per_second = SDL_GetPerformanceFrequency();
    const double refresh = w.refresh_seconds();
    Uint64 wall_base = SDL_GetPerformanceCounter();
    machine::Picoseconds virtual_base = w.session->pc().now();
    machine::Picoseconds stop = w.options.stop_at.value_or(~machine::Picoseconds{0});
    w.ended = w.ended || w.session->ended();
    Uint64 next_present = wall_base;

    while (!w.ended && !w.quit) {
        w.handle_events();
        if (w.quit) {
            break;
        }
        w.serve_requests();
        w.watch_folder();
        if (w.ended) {
            break;
        }
        Session& session = *w.session;
        Uint64 wall = SDL_GetPerformanceCounter();
        if (w.rebase || w.paused) {
            w.rebase = false;
            wall_base = wall;
            virtual_base = session.pc().now();
        }
        if (!w.paused) {
            auto elapsed = static_cast<machine::Picoseconds>(static_cast<unsigned __int128>(wall - wall_base) *
                                                             machine::PS_PER_SECOND / ticks_per_second);
            machine::Picoseconds target = virtual_base + elapsed;
            machine::Picoseconds now = session.pc().now();
            if (target > now + MAX_STEP_PS) {
                // A stall: go on from here, one host frame later.
                target = now + static_cast<machine::Picoseconds>(refresh * 1e12);
                virtual_base = target;
                wall_base = wall;
            }
            target = std::min(target, stop);
            w.ended = !session.run_until(target);
            if (!w.ended && session.pc().now() >= stop) {
                session.switch_off();
                w.ended = true;
            }
            w.feed_audio();
            machine::Picoseconds shown_time = session.pc().now();
            machine::Picoseconds latency = w.audio_latency();
            w.moment = shown_time > latency ? shown_time - latency : 0;
        }

        std::uint64_t n = w.shown_entry();
        if (n != w.on_texture) {
            ++pictures_shown_;
        }
        w.upload(n);
        w.present();
        ++presented_;
        if (w.options.on_present) {
            w.options.on_present(*this);
        }

        // Pace to the host's refresh when presenting does not wait for it.
        next_present += static_cast<Uint64>(refresh * static_cast<double>(ticks_per_second));
        Uint64 after = SDL_GetPerformanceCounter();
        if (after < next_present) {
            auto ms = static_cast<Uint32>((next_present - after) * 1000 / ticks_per_second);
            if (ms > 0) {
                SDL_Delay(ms);
            }
        } else if (after - next_present > ticks_per_second / 10) {
            next_present = after;
        }
    }
    Session& session = *w.session;
    session.pc().set_frame_listener(nullptr);
    if (!session.ended()) {
        session.switch_off();
        return 0;
    }
    if (w.device != 0 && !w.paused) {
        // Let the last of the sound play out.
        while (SDL_GetQueuedAudioSize(w.device) > 0 && !w.quit) {
            SDL_Delay(5);
            w.handle_events();
        }
    }
    return session.pc().exit_code();
}

} // namespace app
