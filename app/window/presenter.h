// What the window shows: the picture at 4:3 with bars around it (or whole
// factors), enlarged sharp or by the nearest pixel, the sync view's panel
// beside it and a notice across the top. With a graphics processor it draws
// through textures; without one it scales straight into the window's own
// pixels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "app/frontend/sync_view.h"
#include "app/frontend/window_module.h"
#include "app/run/picture.h"
#include "app/view/scaler.h"

namespace app {

class Presenter {
public:
    // Opens the window of `options`. Throws Failure when none can be
    // opened.
    explicit Presenter(const WindowOptions& options);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Whether no graphics processor draws the window.
    bool software() const { return software_; }

    // The picture to show from now on; it must live until the next one.
    void show_picture(const Picture& picture);
    // The notice across the top (none when `pixels` is empty).
    void set_notice(const std::vector<std::uint32_t>& pixels, Size size);
    // The window was uncovered, resized or moved, or its layout changed:
    // the next present() draws it all again.
    void redraw() { direct_dirty_ = true; }
    // Draws the picture, the panel of `view` when shown, and the notice,
    // and presents them; false when nothing changed.
    bool present(const SyncView& view);

    // The size of what present() draws, in pixels.
    Size output_size() const;
    // The window's contents as 8-bit RGB rows.
    std::vector<std::uint8_t> read_pixels(Size& size);
    bool fullscreen() const;
    void toggle_fullscreen();
    // S: enlarges by whole numbers only, or as large as the window allows.
    bool integer_scale() const { return integer_scale_; }
    void toggle_integer_scale();
    // The host display's refresh period.
    double refresh_seconds() const;

private:
    void open(const WindowOptions& options);
    void release();
    void init_video();
    void create_renderer();
    void create_textures(bool panel);
    Rect notice_rect(Size size) const;
    bool draw_direct(const SyncView& view);
    void draw(const SyncView& view);
    void copy_sharp(const SDL_Rect& dest);

    bool video_initialised_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* source_ = nullptr;    // 320 x 200
    SDL_Texture* upscaled_ = nullptr;  // whole-number enlargement for sharp scaling
    Size upscaled_size_;
    SDL_Texture* panel_ = nullptr;
    std::uint64_t panel_version_ = 0;  // the sync view's panel in the texture
    SDL_Texture* notice_texture_ = nullptr;
    std::vector<std::uint32_t> notice_pixels_;
    Size notice_size_;
    Scaling scaling_;
    bool integer_scale_;
    bool software_ = false;  // no graphics processor draws the window
    bool direct_ = false;    // the picture is scaled into the window's pixels here
    std::unique_ptr<Scaler> direct_scaler_;
    bool direct_dirty_ = true;  // the window's pixels must be drawn again
    const Picture* picture_;
    std::array<std::uint32_t, SCREEN_W * SCREEN_H> argb_{};
};

}  // namespace app
