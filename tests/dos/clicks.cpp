#include "clicks.h"

#include <algorithm>
#include <cmath>

namespace dos_audio {

std::vector<double> find_clicks(const Audio& audio, double threshold, double quiet)
{
    const auto quiet_frames = static_cast<std::size_t>(quiet * audio.rate);
    std::vector<double> clicks;
    std::size_t below = quiet_frames;  // the recording begins in quiet
    for (std::size_t i = 0; i < audio.mono.size(); ++i) {
        if (std::fabs(audio.mono[i]) <= threshold) {
            ++below;
            continue;
        }
        if (below >= quiet_frames) {
            clicks.push_back(static_cast<double>(i) / audio.rate);
        }
        below = 0;
    }
    return clicks;
}

namespace {

constexpr std::size_t START_CLICKS = 8;
constexpr double START_WINDOWS = 3;

// Pairs a's clicks from `first` to `last` (exclusive) under one offset with
// b's from `j` on, each of b's at most once; `j` moves past the b's used or
// passed. Greedy in time order, which pairs the most for a fixed offset.
template <typename OnPair>
std::size_t pair_up(const std::vector<double>& a, std::size_t first, std::size_t last, const std::vector<double>& b,
                    std::size_t& j, double offset, double tolerance, OnPair on_pair)
{
    std::size_t count = 0;
    for (std::size_t i = first; i < last; ++i) {
        const double target = a[i] + offset;
        while (j < b.size() && b[j] < target - tolerance) {
            ++j;
        }
        if (j < b.size() && std::fabs(b[j] - target) <= tolerance) {
            on_pair(i, j);
            ++count;
            ++j;
        }
    }
    return count;
}

// Where to begin following the offset: of the pairings of one of a's first
// clicks with one of b's, the one whose offset pairs the most of a's first
// windows; of equals, the nearest to the first clicks' offset. A click that
// only one side has at the start does not set it.
double start_offset(const std::vector<double>& a, const std::vector<double>& b, const ClickMatchSettings& settings)
{
    const double first_clicks = b.front() - a.front();
    std::size_t last = 0;
    while (last < a.size() && a[last] < a.front() + START_WINDOWS * settings.window) {
        ++last;
    }
    double best = first_clicks;
    std::size_t best_count = 0;
    for (std::size_t i = 0; i < a.size() && i < START_CLICKS; ++i) {
        for (std::size_t k = 0; k < b.size() && k < START_CLICKS; ++k) {
            const double offset = b[k] - a[i];
            std::size_t j = 0;
            const std::size_t count =
                pair_up(a, 0, last, b, j, offset, settings.tolerance, [](std::size_t, std::size_t) {});
            if (count > best_count ||
                (count == best_count && std::fabs(offset - first_clicks) < std::fabs(best - first_clicks))) {
                best = offset;
                best_count = count;
            }
        }
    }
    return best;
}

}  // namespace

ClickMatch match_clicks(const std::vector<double>& a, const std::vector<double>& b, const ClickMatchSettings& settings)
{
    ClickMatch match;
    if (a.empty() || b.empty()) {
        return match;
    }
    double expected = start_offset(a, b, settings);
    std::size_t j = 0;  // b's clicks before j are paired or passed
    for (std::size_t first = 0; first < a.size();) {
        const double from = a[first];
        std::size_t last = first;
        while (last < a.size() && a[last] < from + settings.window) {
            ++last;
        }

        // The offset, within reach of the last one, that pairs the most of
        // this window's clicks; of equals, the nearest to the last one. The
        // candidates are the offsets of one of a's clicks to one of b's.
        double best = expected;
        std::size_t best_count = 0;
        for (std::size_t i = first; i < last; ++i) {
            auto k =
                std::lower_bound(b.begin() + static_cast<std::ptrdiff_t>(j), b.end(), a[i] + expected - settings.reach);
            for (; k != b.end() && *k <= a[i] + expected + settings.reach; ++k) {
                const double offset = *k - a[i];
                std::size_t probe = j;
                const std::size_t count =
                    pair_up(a, first, last, b, probe, offset, settings.tolerance, [](std::size_t, std::size_t) {});
                if (count > best_count ||
                    (count == best_count && std::fabs(offset - expected) < std::fabs(best - expected))) {
                    best = offset;
                    best_count = count;
                }
            }
        }
        // The median of those pairs' offsets, so that no single pair sets it;
        // the window is paired again under it.
        if (best_count > 0) {
            std::vector<double> offsets;
            std::size_t probe = j;
            pair_up(a, first, last, b, probe, best, settings.tolerance,
                    [&](std::size_t ia, std::size_t ib) { offsets.push_back(b[ib] - a[ia]); });
            std::nth_element(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(offsets.size() / 2),
                             offsets.end());
            best = offsets[offsets.size() / 2];
            expected = best;
        }
        const std::size_t paired =
            pair_up(a, first, last, b, j, best, settings.tolerance, [&match](std::size_t ia, std::size_t ib) {
                match.pairs.push_back({ia, ib});
            });
        match.windows.push_back({from, best, last - first, paired});
        first = last;
    }
    return match;
}

std::vector<std::size_t> unpaired(const ClickMatch& match, std::size_t count, bool side_a)
{
    std::vector<bool> used(count, false);
    for (const ClickMatch::Pair& p : match.pairs) {
        used[side_a ? p.a : p.b] = true;
    }
    std::vector<std::size_t> left;
    for (std::size_t i = 0; i < count; ++i) {
        if (!used[i]) {
            left.push_back(i);
        }
    }
    return left;
}

}  // namespace dos_audio
