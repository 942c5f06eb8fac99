// Clicks in recorded audio, and how two recordings' clicks pair up: used to
// compare the note starts of the DOS program in DOSBox with the emulated
// PC's, both playing a module whose samples are single clicks.
#pragma once

#include <cstddef>
#include <vector>

#include "onsets.h"

namespace dos_audio {

// Times in seconds at which a click begins: the first frame whose level
// exceeds `threshold` (of full scale) after at least `quiet` seconds below it.
std::vector<double> find_clicks(const Audio& audio, double threshold, double quiet);

// A one-for-one pairing of a's clicks with b's. The offset of b against a
// may wander over a run (a recording paced by a host's clock does): it is
// found afresh for every `window` seconds of a, within `reach` of the
// window before (the first within `reach` of the
// offset that best pairs the first few seconds, from one of the first few
// clicks on each side). Each window's offset is the median of its pairs'.
struct ClickMatch {
    struct Pair {
        std::size_t a;  // indices into the two lists
        std::size_t b;
    };
    struct Window {
        double from;         // a's time where the window begins
        double offset;       // b's time less a's
        std::size_t clicks;  // a's clicks in the window
        std::size_t pairs;
    };
    std::vector<Pair> pairs;
    std::vector<Window> windows;
};

struct ClickMatchSettings {
    double tolerance = 0.015;  // a pair's times, offset removed, differ by at most this
    double window = 1.0;
    double reach = 0.05;
};

ClickMatch match_clicks(const std::vector<double>& a, const std::vector<double>& b, const ClickMatchSettings& settings);

// The indices of `count` clicks that no pair uses, side a or side b.
std::vector<std::size_t> unpaired(const ClickMatch& match, std::size_t count, bool side_a);

}  // namespace dos_audio
