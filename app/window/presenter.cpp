/*
 * Puts a picture, an optional panel and an optional notice into an SDL window along one of two
 * paths, chosen when the window opens. On the renderer path show_picture() turns palette indices
 * into a texture, and present() composes the textures anew at each call. On the direct path
 * show_picture() only keeps the pointer, and present() scales into the window surface when
 * direct_dirty_ is set or the picture's area has a new size. Window, renderer and textures depend
 * on each other in that order, so release() takes them down in reverse.
 */
#include "app/window/presenter.h"

#include <cstdlib>
#include <cstring>

#include "app/error.h"
#include "app/os/process.h"
#include "app/view/hud.h"
#include "app/window/quiet_stderr.h"

namespace app {

namespace {

// Tries at a named display that does not answer, and the pause between them.
constexpr int DISPLAY_ATTEMPTS = 10;
constexpr Uint32 DISPLAY_RETRY_MS = 50;

// Stands in until the first show_picture(), so that picture_ is never null when the direct path
// draws.
const Picture BLACK{};

[[noreturn]] void no_window(const std::string& why)
{
    throw Failure("cannot open a window (" + why + "); to capture the demo without one, use --record FILE.mp4");
}

// Whether an OpenGL renderer draws through a rasteriser on the processor.
bool renders_in_software(SDL_Renderer* renderer)
{
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    if (std::strncmp(info.name, "opengl", 6) != 0) {
        return false;
    }
    using GetString = const unsigned char* (*)(unsigned);
    // The lookup needs the GL context that creating the renderer made; without the function or a
    // name the renderer counts as hardware.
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

SDL_Texture* streaming_texture(SDL_Renderer* renderer, int width, int height)
{
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (texture == nullptr) {
        no_window(SDL_GetError());
    }
    // Set per texture, so the source keeps hard pixel edges whatever the general scale hint says.
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    return texture;
}

}  // namespace

Presenter::Presenter(const WindowOptions& options)
    : scaling_(options.scaling), integer_scale_(options.integer_scale), picture_(&BLACK)
{
    try {
        // A constructor that throws gets no destructor call, so the cleanup has to happen here.
        open(options);
    } catch (...) {
        release();  // what was opened before the failure
        throw;
    }
}

Presenter::~Presenter() { release(); }

void Presenter::open(const WindowOptions& options)
{
    init_video();
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    window_ = SDL_CreateWindow("zantofluxer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.size.width,
                               options.size.height, flags);
    if (window_ == nullptr) {
        no_window(SDL_GetError());
    }
    create_renderer();
    // This has to follow create_renderer(), which finds out software_. Sharp scaling costs an
    // extra pass through a render target, so the automatic choice keeps it for hardware.
    if (scaling_ == Scaling::automatic) {
        scaling_ = software_ ? Scaling::nearest : Scaling::sharp;
    }
    SDL_ShowCursor(SDL_DISABLE);
    if (!direct_) {
        create_textures(options.hud);
    }
}

void Presenter::release()
{
    // Textures belong to the renderer and the renderer to the window, so they go in that order.
    // The pointers are cleared as well, which makes a second call harmless.
    for (SDL_Texture* texture : {upscaled_, panel_, notice_texture_, source_}) {
        if (texture != nullptr) {
            SDL_DestroyTexture(texture);
        }
    }
    upscaled_ = panel_ = notice_texture_ = source_ = nullptr;
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (video_initialised_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_initialised_ = false;
    }
}

void Presenter::init_video()
{
    // SDL falls back to drawing into memory when no display answers; that
    // counts as no display unless asked for by name. A display that is
    // named but slow to answer (a busy virtual one) gets a few more tries.
    const bool named = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    const bool chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    for (int attempt = 0;; ++attempt) {
        int video = 0;
        {
            QuietStderr quiet;  // the display libraries' own complaints
            video = SDL_InitSubSystem(SDL_INIT_VIDEO);
        }
        if (video != 0) {
            no_window(SDL_GetError());
        }
        const std::string driver = SDL_GetCurrentVideoDriver();
        if (chosen || (driver != "offscreen" && driver != "dummy")) {
            break;
        }
        // Each rejected attempt undoes its own initialisation, so the subsystem's count stays
        // balanced. With a named display, ten failed tries have nine pauses of 50 ms between them,
        // about 0.45 s in all.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (!named || attempt == DISPLAY_ATTEMPTS - 1) {
            no_window("no display");
        }
        SDL_Delay(DISPLAY_RETRY_MS);
    }
    // Set only once a driver is accepted; release() then quits the subsystem exactly once, and not
    // at all after a failed start.
    video_initialised_ = true;
}

void Presenter::create_renderer()
{
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // Probing for an accelerated renderer on a machine with no graphics
    // device loads a whole rasteriser (tens of megabytes) only to find that
    // it runs on the processor.
    if (os::has_graphics_device()) {
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    }
    SDL_RendererInfo info{};
    if (renderer_ != nullptr) {
        SDL_GetRendererInfo(renderer_, &info);
    }
    // The null test must come first, since the last test queries the renderer. A renderer can call
    // itself accelerated and still run on the processor through a software OpenGL, which only its
    // GL name gives away.
    software_ = renderer_ == nullptr || (info.flags & SDL_RENDERER_SOFTWARE) != 0 || renders_in_software(renderer_);
    if (!software_) {
        return;
    }
    // Without a graphics processor the picture is scaled here, straight
    // into the window's own pixels: one pass, no copies.
    if (renderer_ != nullptr) {
        // SDL does not allow a window's surface to be used together with a renderer on the same
        // window, so the renderer has to go before the surface is asked for.
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    // Keeps SDL from backing the window surface with a renderer of its own, and must be set before
    // the surface is first fetched.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    // The scalers write 32-bit 0x00RRGGBB values straight into the surface, so only that channel
    // layout will do; with another one SDL's software renderer converts through textures instead.
    direct_ = surface != nullptr && surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000 &&
              surface->format->Gmask == 0xFF00 && surface->format->Bmask == 0xFF;
    if (!direct_) {
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (renderer_ == nullptr) {
            no_window(SDL_GetError());
        }
    }
}

void Presenter::create_textures(bool panel)
{
    source_ = streaming_texture(renderer_, SCREEN_W, SCREEN_H);
    if (panel) {
        panel_ = streaming_texture(renderer_, HUD_W, HUD_H);
    }
}

void Presenter::show_picture(const Picture& picture)
{
    // Only the address is kept, and the direct path reads the pixels later, in draw_direct().
    picture_ = &picture;
    if (direct_) {
        direct_dirty_ = true;
        return;
    }
    std::array<std::uint32_t, 256> colours{};
    const auto palette = picture.palette();
    for (int i = 0; i < 256; ++i) {
        // Converting the 256 colours first leaves one lookup per pixel. A palette entry of 255,
        // 128, 0 becomes 0xFFFF8000, opaque orange.
        colours[i] = 0xFF000000u | (std::uint32_t{palette[i * 3]} << 16) | (std::uint32_t{palette[i * 3 + 1]} << 8) |
                     palette[i * 3 + 2];
    }
    for (std::size_t i = 0; i < argb_.size(); ++i) {
        argb_[i] = colours[picture.pixels[i]];
    }
    SDL_UpdateTexture(source_, nullptr, argb_.data(), SCREEN_W * 4);
}

void Presenter::set_notice(const std::vector<std::uint32_t>& pixels, Size size)
{
    notice_pixels_ = pixels;
    notice_size_ = size;
    // The size may differ from the last notice's, so the texture is made afresh each time rather
    // than updated.
    if (notice_texture_ != nullptr) {
        SDL_DestroyTexture(notice_texture_);
        notice_texture_ = nullptr;
    }
    // On the direct path there is no renderer, and draw_direct() scales the kept pixels itself.
    if (!notice_pixels_.empty() && renderer_ != nullptr) {
        notice_texture_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, size.width, size.height);
        if (notice_texture_ != nullptr) {
            SDL_UpdateTexture(notice_texture_, nullptr, notice_pixels_.data(), size.width * 4);
        }
    }
    direct_dirty_ = true;
}

// Across the top, at twice the font's size while it fits, smaller when it
// does not.
Rect Presenter::notice_rect(Size size) const
{
    int w = notice_size_.width * 2, h = notice_size_.height * 2;
    if (w > size.width) {
        // The height is worked out before `w` is overwritten, as it needs the old width. A 400 x
        // 10 notice doubles to 800 x 20; in a window 640 wide it becomes 640 x 16. At least one
        // row is left.
        h = std::max(1, h * size.width / w);
        w = size.width;
    }
    return Rect{0, 0, w, std::min(h, size.height)};
}

bool Presenter::present(const SyncView& view)
{
    if (direct_) {
        return draw_direct(view);
    }
    draw(view);
    // Drawn after draw(), so that the notice lies over the picture and the panel. The renderer
    // path redraws everything and returns true even when nothing changed.
    if (notice_texture_ != nullptr) {
        const Rect n = notice_rect(output_size());
        const SDL_Rect dest{n.x, n.y, n.width, n.height};
        SDL_RenderCopy(renderer_, notice_texture_, nullptr, &dest);
    }
    SDL_RenderPresent(renderer_);
    return true;
}

bool Presenter::draw_direct(const SyncView& view)
{
    // Fetched at every call, because resizing the window makes the earlier surface invalid. If
    // there is none, direct_dirty_ stays as it was and a later call can still draw.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) {
        return false;
    }
    const Size whole{surface->w, surface->h};
    const Rect area = view.picture_area(whole);
    const Size size{area.width, area.height};
    // A scaler is built for one output size, so a resize, or a panel that changes the picture's
    // area, calls for a new one and a full redraw.
    if (!direct_scaler_ || !(direct_scaler_->frame() == size)) {
        const Filter filter = scaling_ == Scaling::nearest ? Filter::nearest : Filter::area;
        direct_scaler_ = std::make_unique<Scaler>(size, integer_scale_, filter);
        direct_dirty_ = true;
    }
    if (!direct_dirty_) {
        return false;
    }
    direct_dirty_ = false;
    direct_scaler_->prepare(*picture_);
    if (SDL_MUSTLOCK(surface)) {
        SDL_LockSurface(surface);
    }
    auto* pixels = static_cast<std::uint32_t*>(surface->pixels);
    // The pitch is in bytes and may include padding, while the pointer steps in 4-byte pixels;
    // offsets below are therefore y * stride + x.
    const std::ptrdiff_t stride = surface->pitch / 4;
    if (view.shown()) {
        // The fill wipes the whole surface, so it comes before the panel and the picture.
        SDL_FillRect(surface, nullptr, 0);
        const Rect p = view.panel_area(whole);
        scale_hud(view.pixels(), p.width, p.height, pixels + p.y * stride + p.x, stride);
    }
    direct_scaler_->rows_to_xrgb(0, size.height, pixels + area.y * stride + area.x, stride);
    // Last, since the picture's rows would otherwise overwrite the notice.
    if (!notice_pixels_.empty()) {
        const Rect n = notice_rect(whole);
        scale_pixels(notice_pixels_.data(), notice_size_, n.width, n.height, pixels + n.y * stride + n.x, stride);
    }
    if (SDL_MUSTLOCK(surface)) {
        SDL_UnlockSurface(surface);
    }
    SDL_UpdateWindowSurface(window_);
    return true;
}

void Presenter::draw(const SyncView& view)
{
    const Size size = output_size();
    const Rect r = place_picture(size, integer_scale_, view.shown()).picture;
    const SDL_Rect dest{r.x, r.y, r.width, r.height};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (view.shown() && panel_ != nullptr) {
        // The panel is uploaded only when its version has moved on; otherwise the texture still
        // holds the right pixels.
        if (view.version() != panel_version_) {
            panel_version_ = view.version();
            SDL_UpdateTexture(panel_, nullptr, view.pixels().data(), HUD_W * 4);
        }
        const Rect p = view.panel_area(size);
        const SDL_Rect panel_dest{p.x, p.y, p.width, p.height};
        SDL_RenderCopy(renderer_, panel_, nullptr, &panel_dest);
    }
    // At an exact multiple, such as 960 x 600, the nearest pixel is already even and sharp, so the
    // intermediate texture would gain nothing.
    const bool whole = r.width % SCREEN_W == 0 && r.height % SCREEN_H == 0;
    if (scaling_ == Scaling::nearest || whole || !SDL_RenderTargetSupported(renderer_)) {
        SDL_RenderCopy(renderer_, source_, nullptr, &dest);
        return;
    }
    copy_sharp(dest);
}

// Sharp: enlarges by the whole factors just above the fit, then lets the
// smooth scaler take it down the rest of the way.
void Presenter::copy_sharp(const SDL_Rect& dest)
{
    // Rounds each side up to a whole multiple. For a 1000 x 750 target this gives 1280 x 800, four
    // times the source each way, and the smooth step then only has to shrink it.
    const Size need{SCREEN_W * ((dest.w + SCREEN_W - 1) / SCREEN_W), SCREEN_H * ((dest.h + SCREEN_H - 1) / SCREEN_H)};
    if (upscaled_ == nullptr || !(need == upscaled_size_)) {
        if (upscaled_ != nullptr) {
            SDL_DestroyTexture(upscaled_);
        }
        upscaled_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, need.width, need.height);
        upscaled_size_ = need;
        if (upscaled_ == nullptr) {
            // Without the intermediate texture the picture still appears, enlarged by the nearest
            // pixel; the next call tries to create it again.
            SDL_RenderCopy(renderer_, source_, nullptr, &dest);
            return;
        }
        SDL_SetTextureScaleMode(upscaled_, SDL_ScaleModeLinear);
    }
    SDL_SetRenderTarget(renderer_, upscaled_);
    SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
    // The target must return to the window before the second copy, or the texture would be drawn
    // onto itself.
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, upscaled_, nullptr, &dest);
}

Size Presenter::output_size() const
{
    Size size;
    if (direct_) {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        size = Size{surface->w, surface->h};
    } else {
        // Asks for the renderer's pixels rather than the window's size, as the two differ on
        // high-density displays.
        SDL_GetRendererOutputSize(renderer_, &size.width, &size.height);
    }
    return size;
}

std::vector<std::uint8_t> Presenter::read_pixels(Size& size)
{
    size = output_size();
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size.width) * size.height * 3);
    if (direct_) {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        // Converts from whatever format the surface has into tightly packed rows of width * 3
        // bytes, dropping any padding.
        SDL_ConvertPixels(size.width, size.height, surface->format->format, surface->pixels, surface->pitch,
                          SDL_PIXELFORMAT_RGB24, rgb.data(), size.width * 3);
    } else {
        SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), size.width * 3);
    }
    return rgb;
}

bool Presenter::fullscreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

void Presenter::toggle_integer_scale()
{
    integer_scale_ = !integer_scale_;
    // The scaler was built with the old setting and its size may still match, so draw_direct()
    // would keep it if it were not dropped here.
    direct_scaler_.reset();
    redraw();
}

void Presenter::toggle_fullscreen()
{
    SDL_SetWindowFullscreen(window_, fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

double Presenter::refresh_seconds() const
{
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    // SDL reports a rate of 0 when it does not know it; that and a failed query fall back to 60
    // Hz, so the period is always finite and above zero.
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
        return 1.0 / mode.refresh_rate;
    }
    return 1.0 / 60;
}

}  // namespace app
