// The sync view beside the picture: whether it is shown, where it and the
// picture go in the window, and the panel of the entry shown, drawn again
// only when the entry changes.
#pragma once

#include <cstdint>
#include <vector>

#include "app/frontend/frame_ring.h"
#include "app/view/hud.h"
#include "app/view/scaler.h"

namespace app {

// Where the picture and the sync view's panel go in a view of `size`: with
// `panel`, the two side by side, centred; the picture at 4:3 in its area,
// by whole-number factors where they fit with `whole`. Without the panel
// its rectangle is empty.
struct Placement {
    Rect picture;
    Rect panel;
};
Placement place_picture(Size size, bool whole, bool panel);

class SyncView {
public:
    // `available`: the run keeps the view's state, and the view is shown
    // from the start.
    explicit SyncView(bool available) : available_(available), shown_(available) {}

    bool available() const { return available_; }
    bool shown() const { return shown_; }
    // H: shows or hides the view, when the run keeps its state.
    void toggle() { shown_ = available_ && !shown_; }

    // Where the picture's 4:3 area and the panel go in an output of
    // `size`: the two side by side, centred; without the view, the picture
    // has it all.
    Rect picture_area(Size size) const;
    Rect panel_area(Size size) const;

    // Makes the panel that of entry `n` of `ring`.
    void select(std::uint64_t n, const FrameRing& ring);
    // The ring starts its entries again (a seek): the next select() draws
    // the panel afresh even for the same entry number.
    void forget() { entry_ = ~std::uint64_t{0}; }
    // The state in the panel (that of the entry last selected).
    const HudState& state() const { return state_; }
    // The panel as 0x00RRGGBB pixels, HUD_W x HUD_H, and a count that
    // changes whenever they do.
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }
    std::uint64_t version() const { return version_; }

private:
    bool available_;
    bool shown_;
    std::uint64_t entry_ = ~std::uint64_t{0};  // the ring entry in the panel
    HudState state_;
    std::vector<std::uint32_t> pixels_;
    std::uint64_t version_ = 0;
};

}  // namespace app
