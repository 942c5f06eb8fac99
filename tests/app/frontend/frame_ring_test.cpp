// The window's ring of frames on its own: which frame belongs to a moment,
// with frames from the machine and after a seek.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "app/frontend/frame_ring.h"

namespace {

using machine::Pc;
using machine::Picoseconds;

// Frames of refreshes `first` to `last` (inclusive) as the machine
// publishes them, each picture filled with the low byte of its refresh.
void receive(app::FrameRing& ring, std::uint64_t first, std::uint64_t last)
{
    std::array<std::uint8_t, app::SCREEN_W * app::SCREEN_H> pixels{};
    const std::array<std::uint8_t, 768> dac{};
    for (std::uint64_t i = first; i <= last; ++i) {
        pixels.fill(static_cast<std::uint8_t>(i));
        const machine::VideoFrame frame{i, Pc::retrace_start(i), 0x13, pixels.data(), dac.data()};
        ring.receive(frame);
    }
}

app::ShownPicture shown_at(std::uint64_t refresh)
{
    app::ShownPicture shown;
    shown.index = refresh;
    shown.time = Pc::retrace_start(refresh);
    shown.picture.pixels.fill(static_cast<std::uint8_t>(refresh));
    return shown;
}

// After a seek to the middle of refresh 99 with the machine stopped after
// publishing 100 and 101: 102 retraces begun.
void seek_into_99(app::FrameRing& ring) { ring.adopt(102, shown_at(99), {shown_at(100), shown_at(101)}); }

TEST(FrameRing, TheEntryOfAMomentIsTheNewestFrameFinishedByThen)
{
    struct Case {
        const char* name;
        std::function<void(app::FrameRing&)> fill;
        Picoseconds time;
        std::uint64_t entry;    // 0: the black display
        std::uint64_t refresh;  // of that entry, when one
    };
    const Case cases[] = {
        {"nothing yet: black", [](app::FrameRing&) {}, Pc::retrace_start(3), 0, 0},
        {"before the first frame: black", [](app::FrameRing& r) { receive(r, 0, 4); }, Pc::retrace_start(0) - 1, 0, 0},
        {"at a retrace: its frame", [](app::FrameRing& r) { receive(r, 0, 4); }, Pc::retrace_start(2), 3, 2},
        {"between two retraces: the earlier", [](app::FrameRing& r) { receive(r, 0, 4); }, Pc::retrace_start(3) - 1, 3,
         2},
        {"past the newest: the newest", [](app::FrameRing& r) { receive(r, 0, 4); }, Pc::retrace_start(9), 5, 4},
        {"before every kept frame: the oldest kept", [](app::FrameRing& r) { receive(r, 0, 11); }, Pc::retrace_start(0),
         5, 4},
        {"after a seek: the display at the moment", seek_into_99, Pc::retrace_start(99) + 1, 1, 99},
        {"after a seek: the frames past it", seek_into_99, Pc::retrace_start(101), 3, 101},
        {"after a seek: never black before the moment", seek_into_99, 0, 1, 99},
        {"after a seek the machine's frames follow on",
         [](app::FrameRing& r) {
             seek_into_99(r);
             receive(r, 102, 103);
         },
         Pc::retrace_start(103), 5, 103},
        {"a seek before the first retrace: black until it", [](app::FrameRing& r) { r.adopt(1, {}, {shown_at(0)}); },
         Pc::retrace_start(0) - 1, 0, 0},
        {"a seek before the first retrace: then the first frame",
         [](app::FrameRing& r) { r.adopt(1, {}, {shown_at(0)}); }, Pc::retrace_start(0), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ring = std::make_unique<app::FrameRing>();
        c.fill(*ring);
        const std::uint64_t n = ring->entry_at(c.time);
        EXPECT_EQ(n, c.entry);
        if (n > 0 && n == c.entry) {
            EXPECT_EQ(ring->refresh(n), c.refresh);
            EXPECT_EQ(ring->entry(n).time, Pc::retrace_start(c.refresh));
            EXPECT_EQ(ring->entry(n).picture.pixels[0], static_cast<std::uint8_t>(c.refresh));
        }
        if (n == 0) {
            EXPECT_EQ(ring->entry(0).time, 0u);
            EXPECT_EQ(ring->entry(0).picture.pixels[0], 0);
        }
    }
}

}  // namespace
