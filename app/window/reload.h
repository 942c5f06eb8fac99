// Reloads of a watched asset folder: looks at it a few times a second; a
// fit change gives the run a new copy to restart from, a refused one a
// notice for the window and stderr while the run goes on as it was.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/view/scaler.h"

namespace app {

class AssetWatch;
class Replay;

class Reload {
public:
    // Without a watch (or a replay to restart) it never reloads.
    Reload(AssetWatch* watch, Replay* replay) : watch_(watch), replay_(replay) {}

    enum class Outcome {
        none,      // nothing changed, or not time to look yet
        reloaded,  // the replay's next seek reads the new copy
        refused,   // the notice says why; the run goes on as it was
    };
    Outcome look();

    // Fit reloads so far, and the message of the last refused one (empty
    // once a reload succeeds) with its pixels, 0x00RRGGBB of notice_size().
    std::uint64_t count() const { return count_; }
    const std::string& notice() const { return notice_; }
    const std::vector<std::uint32_t>& notice_pixels() const { return notice_pixels_; }
    Size notice_size() const { return notice_size_; }

private:
    void set_notice(const std::string& text);

    AssetWatch* watch_;
    Replay* replay_;
    std::chrono::steady_clock::time_point last_look_{};
    std::uint64_t count_ = 0;
    std::string notice_;
    std::vector<std::uint32_t> notice_pixels_;
    Size notice_size_;
};

} // namespace app
