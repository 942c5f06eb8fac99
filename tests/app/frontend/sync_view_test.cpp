// The sync view's place in the window: beside the picture, the two
// centred together, the picture at 4:3; hidden, the picture has it all;
// and the panel of the entry shown.
#include <gtest/gtest.h>

#include <memory>

#include "app/frontend/sync_view.h"
#include "app/view/hud.h"

namespace {

TEST(SyncView, ThePanelGoesBesideThePictureAndBothAreCentred)
{
    const int panel = app::hud_width(480);  // beside a picture 480 high
    struct Case {
        const char* name;
        bool shown;
        app::Size window;
        app::Rect picture;
        app::Rect panel;
    };
    const Case cases[] = {
        {"hidden: the picture has it all", false, {1000, 700}, {0, 0, 1000, 700}, {}},
        {"an exact fit", true, {640 + panel, 480}, {0, 0, 640, 480}, {640, 0, panel, 480}},
        {"a wider window: bars left and right",
         true,
         {640 + panel + 200, 480},
         {100, 0, 640, 480},
         {740, 0, panel, 480}},
        {"a taller window: bars above and below", true, {640 + panel, 680}, {0, 100, 640, 480}, {640, 100, panel, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::SyncView view(true);
        if (!c.shown) {
            view.toggle();
        }
        ASSERT_EQ(view.shown(), c.shown);
        EXPECT_EQ(view.picture_area(c.window), c.picture);
        if (c.shown) {
            EXPECT_EQ(view.panel_area(c.window), c.panel);
        }
    }
}

// The window's and the page's placement of the picture and the panel: the
// picture at 4:3 in its area, by whole factors where asked and they fit.
TEST(SyncView, ThePictureIsPlacedInItsAreaAsTheWindowAndThePageShowIt)
{
    const int panel = app::hud_width(480);
    struct Case {
        const char* name;
        app::Size view;
        bool whole, with_panel;
        app::Rect picture, panel;
    };
    const Case cases[] = {
        {"alone, at 4:3 with bars", {1000, 600}, false, false, {100, 0, 800, 600}, {}},
        {"alone, by whole factors", {1000, 600}, true, false, {20, 0, 960, 600}, {}},
        {"beside the panel", {640 + panel, 480}, false, true, {0, 0, 640, 480}, {640, 0, panel, 480}},
        {"beside the panel, by whole factors", {640 + panel, 480}, true, true, {0, 40, 640, 400}, {640, 0, panel, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const app::Placement placed = app::place_picture(c.view, c.whole, c.with_panel);
        EXPECT_EQ(placed.picture, c.picture);
        EXPECT_EQ(placed.panel, c.panel);
    }
}

TEST(SyncView, WithoutTheRunsStateItNeverShows)
{
    app::SyncView view(false);
    EXPECT_FALSE(view.shown());
    view.toggle();
    EXPECT_FALSE(view.shown());
    EXPECT_EQ(view.picture_area({800, 600}), (app::Rect{0, 0, 800, 600}));
}

// Seeks start the ring's entries again at 1: a panel kept by entry number
// alone would stay on the first seek's moment.
TEST(SyncView, AfterASeekThePanelIsThatOfTheNewMoment)
{
    auto at = [](std::uint64_t refresh) {
        app::ShownPicture shown;
        shown.time = machine::Pc::retrace_start(refresh);
        shown.hud.time = shown.time;
        shown.hud.refresh = refresh;
        return shown;
    };
    auto ring = std::make_unique<app::FrameRing>();
    app::SyncView view(true);
    for (std::uint64_t refresh : {797u, 796u, 795u, 794u}) {
        SCOPED_TRACE(refresh);
        ring->adopt(refresh + 1, at(refresh), {});
        view.forget();
        const std::uint64_t version = view.version();
        view.select(ring->entry_at(at(refresh).time), *ring);
        EXPECT_EQ(view.state().refresh, refresh);
        EXPECT_NE(view.version(), version);
    }
    // The same entry again draws nothing new.
    const std::uint64_t version = view.version();
    view.select(1, *ring);
    EXPECT_EQ(view.version(), version);
}

}  // namespace
