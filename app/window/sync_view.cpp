#include "app/window/sync_view.h"

#include <algorithm>

#include "app/view/hud.h"

namespace app {

Rect SyncView::picture_area(Size size) const
{
    if (!shown_) {
        return Rect{0, 0, size.width, size.height};
    }
    int h = std::min(size.height, size.width * 3 * HUD_H / (4 * HUD_H + 3 * HUD_W));
    const int w = h * 4 / 3;
    const int total = w + hud_width(h);
    return Rect{std::max(0, (size.width - total) / 2), (size.height - h) / 2, w, h};
}

Rect SyncView::panel_area(Size size) const
{
    Rect picture = picture_area(size);
    return Rect{picture.x + picture.width, picture.y, hud_width(picture.height), picture.height};
}

void SyncView::select(std::uint64_t n, const FrameRing& ring)
{
    if (n != entry_ || pixels_.empty()) {
        entry_ = n;
        const ShownPicture& shown = ring.entry(n);
        state_ = shown.hud;
        pixels_ = render_hud(shown.hud, shown.picture.dac);
        ++version_;
    }
}

} // namespace app
