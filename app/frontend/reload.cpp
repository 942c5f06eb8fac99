/*
 * Polls the watched folder at most every 250 ms and turns what it finds into a new image for the
 * replay and a notice. A fit change also sets the time its notice expires; a refused one clears
 * that time, so its notice stays until the next change. The expiry is noticed only inside look(),
 * which therefore has to be called regularly, even while nothing changes.
 */
#include "app/frontend/reload.h"

#include <cstdio>

#include "app/run/seek.h"
#include "app/view/hud.h"
#include "app/watch/watch.h"

namespace app {

namespace {

constexpr std::chrono::steady_clock::duration LOOK_EVERY = std::chrono::milliseconds(250);
// How long the notice of a fit reload stays.
constexpr std::chrono::steady_clock::duration NEWS_FOR = std::chrono::seconds(3);

}  // namespace

std::string reload_news(const std::vector<std::string>& files, machine::Picoseconds restart)
{
    std::string names;
    for (const std::string& file : files) {
        names += (names.empty() ? "" : ", ") + file;
    }
    // Whole hundredths, cut and not rounded: 12.349 s gives 1234, written as 12.34.
    const machine::Picoseconds hundredths = restart / (machine::PS_PER_SECOND / 100);
    char at[48];
    std::snprintf(at, sizeof at, " at %llu.%02llu s", static_cast<unsigned long long>(hundredths / 100),
                  static_cast<unsigned long long>(hundredths % 100));
    return "reloaded " + (names.empty() ? std::string("the folder") : names) + at;
}

Reload::Outcome Reload::look(machine::Picoseconds restart)
{
    const auto now = std::chrono::steady_clock::now();
    if (watch_ == nullptr || replay_ == nullptr || now - last_look_ < LOOK_EVERY) {
        return Outcome::none;
    }
    last_look_ = now;
    switch (watch_->poll()) {
    case AssetWatch::Change::none:
        if (news_until_ && now >= *news_until_) {
            news_until_.reset();
            set_notice("", false);
            return Outcome::cleared;
        }
        return Outcome::none;
    case AssetWatch::Change::fit: {
        replay_->set_image(watch_->image());
        ++count_;
        const std::string news = reload_news(watch_->changed(), restart);
        std::fprintf(stderr, "zantofluxer: %s\n", news.c_str());
        set_notice(news, false);
        news_until_ = now + NEWS_FOR;
        return Outcome::reloaded;
    }
    case AssetWatch::Change::refused:
        break;
    }
    for (const std::string& fault : watch_->faults()) {
        std::fprintf(stderr, "zantofluxer: %s\n", fault.c_str());
    }
    // A refused change must come with at least one fault: front() needs it, and the unsigned count
    // would wrap below zero.
    const std::size_t more = watch_->faults().size() - 1;
    set_notice(watch_->faults().front() + (more > 0 ? " (and " + std::to_string(more) + " more on stderr)" : ""), true);
    news_until_.reset();
    return Outcome::refused;
}

void Reload::set_notice(const std::string& text, bool fault)
{
    notice_ = text;
    // Empty text drops the pixels but leaves notice_size_ as it was, so the size does not tell
    // whether a notice is shown.
    notice_pixels_ = text.empty() ? std::vector<std::uint32_t>{} : render_notice(text, notice_size_, fault);
}

}  // namespace app
