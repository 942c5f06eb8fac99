// Compares the DOS program's sound, captured in DOSBox, with the emulated
// PC's --wav of the same run: the sound must last as long. How well the
// music's energy onsets agree once aligned is printed too, as a figure to
// watch rather than a pass mark: energy onsets of two synthesizers playing
// the same music are a blunt measure (their alignment alone moves by tens
// of milliseconds where the true offset keeps within one). The note starts
// are checked on the click module instead (dos_compare_clicks).
//   dos_compare_audio HOST.wav DOSBOX.wav
// Prints the measurements; exit status 1 when the sound's length differs by
// more than 0.5 s.
#include "onsets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// Thresholds of the onset function, the logarithm of the energy ratio.
constexpr double WEAK_RISE = 0.4;   // 1.5 x: "shows at all"
constexpr double ALIGN_RISE = 1.0;  // 2.7 x: dense enough to align every 3 s
constexpr double CLEAR_RISE = 2.0;  // 7.4 x: a note that stands out of the mix
constexpr double REPORTED_RISES[] = {ALIGN_RISE, 1.4, CLEAR_RISE};
constexpr double TOLERANCE = 0.015;
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: dos_compare_audio HOST.wav DOSBOX.wav\n", stderr);
        return 2;
    }
    dos_audio::Audio host, dos;
    std::string error;
    if (!dos_audio::read_recordings(argv[1], argv[2], host, dos, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const dos_audio::SoundSpan host_span = dos_audio::sound_span(host);
    const dos_audio::SoundSpan dos_span = dos_audio::sound_span(dos);
    // The alignment comes from the many onsets of moderate rises; both
    // recordings start with the music's first note.
    const dos_audio::OnsetMatch match =
        dos_audio::match_onsets(dos_audio::find_onsets(host, ALIGN_RISE), dos_audio::find_onsets(dos, WEAK_RISE),
                                TOLERANCE, dos_span.first - host_span.first);
    dos_audio::OnsetMatch inverse;
    for (const auto& anchor : match.anchors) {
        inverse.anchors.push_back({anchor.time + anchor.offset, -anchor.offset});
    }
    // An onset on one side must show at least as a weak one on the other:
    // the two synthesizers differ in their volume curves and levels, so an
    // attack near a threshold on one side is not a disagreement.
    const auto host_weak = dos_audio::find_onsets(host, WEAK_RISE);
    const auto dos_weak = dos_audio::find_onsets(dos, WEAK_RISE);
    for (const double rise : REPORTED_RISES) {
        const auto host_onsets = dos_audio::find_onsets(host, rise);
        const auto dos_onsets = dos_audio::find_onsets(dos, rise);
        const std::size_t host_found = dos_audio::count_pairs(host_onsets, dos_weak, match, TOLERANCE);
        const std::size_t dos_found = dos_audio::count_pairs(dos_onsets, host_weak, inverse, TOLERANCE);
        const std::size_t total = host_onsets.size() + dos_onsets.size();
        const double agreed = total == 0 ? 0 : static_cast<double>(host_found + dos_found) / static_cast<double>(total);
        std::printf("onsets rising %4.1f x: host %zu, %zu of them in DOSBox's sound; DOSBox %zu, %zu of them in the "
                    "host's; %.1f%% within 15 ms\n",
                    std::exp(rise), host_onsets.size(), host_found, dos_onsets.size(), dos_found, 100 * agreed);
    }
    if (!match.anchors.empty()) {
        double low = match.anchors.front().offset, high = low;
        for (const auto& anchor : match.anchors) {
            low = std::min(low, anchor.offset);
            high = std::max(high, anchor.offset);
        }
        std::printf("alignment: DOSBox later by %.3f s at the start, %.3f s at the end, %.1f ms from least to most\n",
                    match.anchors.front().offset, match.anchors.back().offset, 1000 * (high - low));
    }
    const double host_length = host_span.last - host_span.first;
    const double dos_length = dos_span.last - dos_span.first;
    std::printf("sound: host %.3f s to %.3f s (%.3f s), DOSBox %.3f s to %.3f s (%.3f s)\n", host_span.first,
                host_span.last, host_length, dos_span.first, dos_span.last, dos_length);
    if (std::fabs(host_length - dos_length) > 0.5) {
        std::puts("FAIL: the sound lasts a different time");
        return 1;
    }
    return 0;
}
