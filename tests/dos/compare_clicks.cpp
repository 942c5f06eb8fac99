// Compares the note starts of the DOS program in DOSBox with the emulated
// PC's, both built on the click copy of the module (every sample one short
// click): each note start is one click in both recordings, and the two
// click lists must pair one for one.
//   dos_compare_clicks HOST.wav DOSBOX.wav
// DOSBox's recording is its own capture, in emulated time, so the offset
// between the two stays put but for DOSBox's 1 ms steps: it applies the
// card's register writes once every emulated millisecond. The pairing still
// follows the offset second by second, so that a fault shows where it is.
// Prints the measurements; exit status 1 when a click on either side pairs
// with none within 3 ms, the offset moves by more than 3 ms over the run, or
// the sound's length differs by more than 10 ms.
#include "clicks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {
// A click of the quietest note the song starts stays well above this level
// in both recordings; their silence between clicks is exact.
constexpr double THRESHOLD = 1.0 / 1024;
// Quiet before a click: shorter than a row (20 ms at the fastest), longer
// than a click at the lowest note the song plays.
constexpr double QUIET = 0.010;
// DOSBox's 1 ms steps, and a millisecond to spare.
constexpr double TOLERANCE = 0.003;
constexpr double MAX_WANDER = 0.003;
constexpr double MAX_LENGTH_DIFFERENCE = 0.010;
constexpr std::size_t MAX_LISTED = 10;
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: dos_compare_clicks HOST.wav DOSBOX.wav\n", stderr);
        return 2;
    }
    dos_audio::Audio host, dos;
    std::string error;
    if (!dos_audio::read_recordings(argv[1], argv[2], host, dos, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const std::vector<double> host_clicks = dos_audio::find_clicks(host, THRESHOLD, QUIET);
    const std::vector<double> dos_clicks = dos_audio::find_clicks(dos, THRESHOLD, QUIET);
    dos_audio::ClickMatchSettings settings;
    settings.tolerance = TOLERANCE;
    const dos_audio::ClickMatch match = dos_audio::match_clicks(host_clicks, dos_clicks, settings);

    const std::size_t paired = match.pairs.size();
    std::printf("clicks: host %zu, DOSBox %zu, %zu paired within %.0f ms\n", host_clicks.size(), dos_clicks.size(),
                paired, 1000 * settings.tolerance);
    double wander = 0;
    if (!match.windows.empty()) {
        double low = match.windows.front().offset, high = low;
        for (const auto& w : match.windows) {
            low = std::min(low, w.offset);
            high = std::max(high, w.offset);
        }
        wander = high - low;
        std::printf("offset: DOSBox later by %.4f s at the start, %.4f s at the end, %.1f ms from least to most "
                    "over %zu windows of %.0f s\n",
                    match.windows.front().offset, match.windows.back().offset, 1000 * wander, match.windows.size(),
                    settings.window);
    }
    if (!match.pairs.empty()) {
        // How far each pair lies from its window's offset.
        std::vector<double> residual;
        std::size_t w = 0;
        for (const auto& p : match.pairs) {
            while (w + 1 < match.windows.size() && match.windows[w + 1].from <= host_clicks[p.a]) {
                ++w;
            }
            residual.push_back(std::fabs(dos_clicks[p.b] - host_clicks[p.a] - match.windows[w].offset));
        }
        std::sort(residual.begin(), residual.end());
        std::printf("pairs from their window's offset: median %.2f ms, 95%% within %.2f ms, most %.2f ms\n",
                    1000 * residual[residual.size() / 2], 1000 * residual[residual.size() * 95 / 100],
                    1000 * residual.back());
    }
    // The clicks left over, for finding what went wrong where.
    const auto list_unpaired = [&match](const char* side, const std::vector<double>& clicks, bool side_a) {
        const std::vector<std::size_t> left = dos_audio::unpaired(match, clicks.size(), side_a);
        if (left.empty()) {
            return;
        }
        std::printf("unpaired %s clicks at", side);
        for (std::size_t k = 0; k < left.size() && k < MAX_LISTED; ++k) {
            std::printf(" %.3f", clicks[left[k]]);
        }
        if (left.size() > MAX_LISTED) {
            std::printf(" ... (%zu in all)", left.size());
        }
        std::puts(" s");
    };
    list_unpaired("host", host_clicks, true);
    list_unpaired("DOSBox", dos_clicks, false);
    const dos_audio::SoundSpan host_span = dos_audio::sound_span(host);
    const dos_audio::SoundSpan dos_span = dos_audio::sound_span(dos);
    const double host_length = host_span.last - host_span.first;
    const double dos_length = dos_span.last - dos_span.first;
    std::printf("sound: host %.3f s to %.3f s (%.3f s), DOSBox %.3f s to %.3f s (%.3f s)\n", host_span.first,
                host_span.last, host_length, dos_span.first, dos_span.last, dos_length);

    bool ok = true;
    if (host_clicks.empty() || paired != host_clicks.size() || paired != dos_clicks.size()) {
        std::puts("FAIL: not every click pairs with one on the other side");
        ok = false;
    }
    if (wander > MAX_WANDER) {
        std::printf("FAIL: the offset moves by more than %.0f ms\n", 1000 * MAX_WANDER);
        ok = false;
    }
    if (std::fabs(host_length - dos_length) > MAX_LENGTH_DIFFERENCE) {
        std::printf("FAIL: the sound's length differs by more than %.0f ms\n", 1000 * MAX_LENGTH_DIFFERENCE);
        ok = false;
    }
    return ok ? 0 : 1;
}
