/*
 * Divides the output between the picture and the sync view's panel, and draws that panel again
 * only when another ring entry is selected.
 */
#include "app/frontend/sync_view.h"

#include "app/view/hud.h"

namespace app {

Placement place_picture(Size size, bool whole, bool panel)
{
    Rect area{0, 0, size.width, size.height};
    Placement placed;
    if (panel) {
        const HudLayout layout = hud_layout(size);
        area = layout.picture;
        placed.panel = layout.panel;
    }
    placed.picture = picture_rect(Size{area.width, area.height}, whole);
    // picture_rect() was given only the area's size, so its answer counts from the area's corner
    // and has to be moved there.
    placed.picture.x += area.x;
    placed.picture.y += area.y;
    return placed;
}

Rect SyncView::picture_area(Size size) const
{
    return shown_ ? hud_layout(size).picture : Rect{0, 0, size.width, size.height};
}

Rect SyncView::panel_area(Size size) const { return hud_layout(size).panel; }

void SyncView::select(std::uint64_t n, const FrameRing& ring)
{
    // Without pixels nothing was drawn yet, so the number alone cannot decide.
    if (n != entry_ || pixels_.empty()) {
        entry_ = n;
        const ShownPicture& shown = ring.entry(n);
        state_ = shown.hud;
        pixels_ = render_hud(shown.hud, shown.picture.dac);
        ++version_;
    }
}

}  // namespace app
