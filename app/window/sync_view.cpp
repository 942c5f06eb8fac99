/*
 * Splits the window between picture and panel, and renders the panel from a ring entry.
 */
#include "app/window/sync_view.h"

#include "app/view/hud.h"

namespace app {

Rect SyncView::picture_area(Size size) const
{
    return shown_ ? hud_layout(size).picture : Rect{0, 0, size.width, size.height};
}

Rect SyncView::panel_area(Size size) const { return hud_layout(size).panel; }

void SyncView::select(std::uint64_t n, const FrameRing& ring)
{
    // The same entry is not rendered again, and version_ stays, which spares the presenter an
    // upload.
    if (n != entry_ || pixels_.empty()) {
        entry_ = n;
        const ShownPicture& shown = ring.entry(n);
        state_ = shown.hud;
        pixels_ = render_hud(shown.hud, shown.picture.dac);
        ++version_;
    }
}

} // namespace app
