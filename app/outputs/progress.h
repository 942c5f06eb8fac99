// A one-line progress bar on stderr for long captures, redrawn a few times a
// second: how much of the run is done (encoded, for a video), the speed, the
// time left and the output's size so far. It reads the wall clock only to
// pace its redraws and to show the speed; nothing it does reaches the
// emulated machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "app/run/clock.h"

namespace app {

class ProgressBar {
public:
    // `expected` is the run's expected length in virtual time: the bar
    // fills against it and stops short of full until the run has ended.
    ProgressBar(bool enabled, std::string label, machine::Picoseconds expected);
    ~ProgressBar();

    // `now`: the virtual time done so far; `bytes`: the output's size.
    void update(machine::Picoseconds now, std::uint64_t bytes = 0);
    void finish(machine::Picoseconds now, std::uint64_t bytes = 0);

    // The bar's text for virtual time `now` after `wall_seconds`.
    static std::string render(const std::string& label, machine::Picoseconds now, machine::Picoseconds expected,
                              double wall_seconds, bool done, std::uint64_t bytes = 0);

private:
    bool enabled_;
    bool drawn_ = false;
    std::string label_;
    machine::Picoseconds expected_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace app
