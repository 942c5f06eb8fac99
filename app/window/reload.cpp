/*
 * Turns what the asset watch reports into a new image for the replay or a notice to display. It
 * only hands the image over: the caller has to seek the replay when look() returns `reloaded`.
 */
#include "app/window/reload.h"

#include <cstdio>

#include "app/run/seek.h"
#include "app/view/hud.h"
#include "app/watch/watch.h"

namespace app {

namespace {

constexpr std::chrono::steady_clock::duration LOOK_EVERY = std::chrono::milliseconds(250);

} // namespace

Reload::Outcome Reload::look()
{
    const auto now = std::chrono::steady_clock::now();
    if (watch_ == nullptr || replay_ == nullptr || now - last_look_ < LOOK_EVERY) {
        return Outcome::none;
    }
    last_look_ = now;
    switch (watch_->poll()) {
    case AssetWatch::Change::none:
        return Outcome::none;
    case AssetWatch::Change::fit:
        // The old notice goes too, since an empty text clears its pixels.
        replay_->set_image(watch_->image());
        ++count_;
        set_notice("");
        return Outcome::reloaded;
    case AssetWatch::Change::refused:
        break;
    }
    for (const std::string& fault : watch_->faults()) {
        std::fprintf(stderr, "zantofluxer: %s\n", fault.c_str());
    }
    // A refusal must bring at least one fault. Three faults show the first, then "(and 2 more on
    // stderr)".
    const std::size_t more = watch_->faults().size() - 1;
    set_notice(watch_->faults().front() + (more > 0 ? " (and " + std::to_string(more) + " more on stderr)" : ""));
    return Outcome::refused;
}

void Reload::set_notice(const std::string& text)
{
    notice_ = text;
    notice_pixels_ = text.empty() ? std::vector<std::uint32_t>{} : render_notice(text, notice_size_);
}

} // namespace app
