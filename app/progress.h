// A one-line progress bar on stderr for long captures, redrawn a few times a
// second. It reads the wall clock only to pace its redraws and to show the
// speed; nothing it does reaches the emulated machine.
#pragma once

#include <chrono>
#include <string>

#include "machine/isa_card.h"

namespace app {

class ProgressBar {
public:
    // `expected` is the run's expected length in virtual time: the bar
    // fills against it and stops short of full until the run has ended.
    ProgressBar(bool enabled, std::string label, machine::Picoseconds expected);
    ~ProgressBar();

    void update(machine::Picoseconds now);
    void finish(machine::Picoseconds now);

    // The bar's text for virtual time `now` after `wall_seconds`.
    static std::string render(const std::string& label, machine::Picoseconds now, machine::Picoseconds expected,
                              double wall_seconds, bool done);

private:
    bool enabled_;
    bool drawn_ = false;
    std::string label_;
    machine::Picoseconds expected_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

} // namespace app
