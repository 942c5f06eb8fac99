/*
 * Draws a progress line on stderr and rewrites it in place. Calls to update may come as often as
 * the run likes, since those within a tenth of a second of the last drawing are dropped; finish
 * draws whatever the time and ends the line. Both build their text with render, which depends on
 * its arguments alone.
 */
#include "app/outputs/progress.h"

#include <algorithm>
#include <cstdio>

namespace app {

namespace {
constexpr int BAR_WIDTH = 30;
constexpr auto REDRAW = std::chrono::milliseconds(100);
}  // namespace

// `expected_` is at least 1, so render does not divide by zero, and `last_` starts one interval
// back so that the first update draws at once.
ProgressBar::ProgressBar(bool enabled, std::string label, machine::Picoseconds expected)
    : enabled_(enabled),
      label_(std::move(label)),
      expected_(std::max<machine::Picoseconds>(expected, 1)),
      start_(std::chrono::steady_clock::now()),
      last_(start_ - REDRAW)
{}

ProgressBar::~ProgressBar()
{
    // True only when updates were drawn and finish was not reached, as when an exception unwinds
    // the run; the newline keeps later messages off the bar.
    if (drawn_) {
        std::fputc('\n', stderr);
    }
}

std::string ProgressBar::render(const std::string& label, machine::Picoseconds now, machine::Picoseconds expected,
                                double wall_seconds, bool done, std::uint64_t bytes)
{
    double seconds = static_cast<double>(now) / 1e12;
    // A run longer than expected holds at 99%, with 29 of the 30 places filled, until `done`.
    double fraction = done ? 1.0 : std::min(0.99, static_cast<double>(now) / static_cast<double>(expected));
    int filled = static_cast<int>(fraction * BAR_WIDTH);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(BAR_WIDTH - filled), '-');
    char text[200];
    int length = std::snprintf(text, sizeof text, "%s [%s] %3d%% %6.1f s", label.c_str(), bar.c_str(),
                               static_cast<int>(fraction * 100), seconds);
    auto append = [&](const char* format, auto... values) {
        // snprintf returns the length it wanted, which may exceed the buffer; without this test
        // the remaining size would wrap round to a huge number.
        if (length >= 0 && static_cast<std::size_t>(length) < sizeof text) {
            length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), format, values...);
        }
    };
    if (wall_seconds > 0.05 && seconds > 0) {
        append("  %.1fx real time", seconds / wall_seconds);
        if (!done) {
            // Scales the time spent by what remains: 10 s at a quarter done gives 30 s left. The
            // floor avoids dividing by zero.
            double left = wall_seconds * (1.0 - fraction) / std::max(fraction, 0.001);
            append("  %.0f s left", left);
        }
    }
    if (bytes > 0) {
        append("  %.1f MB", static_cast<double>(bytes) / 1e6);
    }
    return text;
}

void ProgressBar::update(machine::Picoseconds now, std::uint64_t bytes)
{
    if (!enabled_) {
        return;
    }
    auto wall = std::chrono::steady_clock::now();
    if (wall - last_ < REDRAW) {
        return;
    }
    last_ = wall;
    std::string text =
        render(label_, now, expected_, std::chrono::duration<double>(wall - start_).count(), false, bytes);
    // Clear to the end of the line: the text may have got shorter.
    std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::finish(machine::Picoseconds now, std::uint64_t bytes)
{
    if (!enabled_) {
        return;
    }
    auto wall = std::chrono::steady_clock::now();
    std::string text =
        render(label_, now, expected_, std::chrono::duration<double>(wall - start_).count(), true, bytes);
    std::fprintf(stderr, "\r%s\x1b[K\n", text.c_str());
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace app
