// Reloads of a watched asset folder: looks at it a few times a second; a
// fit change gives the run a new image to restart from and a notice for a
// few seconds naming the files read again, a refused one a notice that
// stays while the run goes on as it was; both go to stderr too.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/run/clock.h"
#include "app/view/scaler.h"

namespace app {

class AssetWatch;
class Replay;

// The notice of a fit reload: "reloaded text/script.txt at 12.34 s", the
// files relative to the folder, the moment in hundredths of a second.
std::string reload_news(const std::vector<std::string>& files, machine::Picoseconds restart);

class Reload {
public:
    // Without a watch (or a replay to restart) it never reloads.
    Reload(AssetWatch* watch, Replay* replay) : watch_(watch), replay_(replay) {}

    enum class Outcome {
        none,      // nothing changed, or not time to look yet
        reloaded,  // the replay's next seek reads the new image
        refused,   // the notice says why; the run goes on as it was
        cleared,   // the notice of the last reload has been shown long enough
    };
    // `restart` is the moment the run restarts at after a fit change.
    Outcome look(machine::Picoseconds restart);

    // Fit reloads so far, and the notice shown: the message of the last
    // refused change, or for a while after a fit one what it read again and
    // where the run restarted; its pixels are 0x00RRGGBB of notice_size().
    std::uint64_t count() const { return count_; }
    const std::string& notice() const { return notice_; }
    const std::vector<std::uint32_t>& notice_pixels() const { return notice_pixels_; }
    Size notice_size() const { return notice_size_; }

private:
    void set_notice(const std::string& text, bool fault);

    AssetWatch* watch_;
    Replay* replay_;
    std::chrono::steady_clock::time_point last_look_{};
    std::optional<std::chrono::steady_clock::time_point> news_until_;
    std::uint64_t count_ = 0;
    std::string notice_;
    std::vector<std::uint32_t> notice_pixels_;
    Size notice_size_;
};

}  // namespace app
