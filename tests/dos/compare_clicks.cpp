// Compares the note starts of the DOS program in DOSBox with the emulated
// PC's, both built on the click copy of the module (every sample one short
// click): each note start is one click in both recordings, and the two
// click lists must pair one for one once DOSBox's wandering offset is
// followed.
//   dos_compare_clicks HOST.wav DOSBOX.raw RATE
// Prints the measurements; exit status 1 when fewer than 98% of either
// side's clicks pair within 15 ms, or the sound lasts a different time.
#include "clicks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// A click of the quietest note the song starts stays well above this level
// in both recordings; their silence between clicks is exact.
constexpr double THRESHOLD = 1.0 / 1024;
// Quiet before a click: shorter than a row (20 ms at the fastest), longer
// than a click at the lowest note the song plays.
constexpr double QUIET = 0.010;
constexpr double MIN_FRACTION = 0.98;
constexpr std::size_t MAX_LISTED = 10;
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: dos_compare_clicks HOST.wav DOSBOX.raw RATE\n", stderr);
        return 2;
    }
    dos_audio::Audio host, dos;
    std::string error;
    if (!dos_audio::read_recordings(argv[1], argv[2], std::atof(argv[3]), host, dos, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const std::vector<double> host_clicks = dos_audio::find_clicks(host, THRESHOLD, QUIET);
    const std::vector<double> dos_clicks = dos_audio::find_clicks(dos, THRESHOLD, QUIET);
    const dos_audio::ClickMatchSettings settings;
    const dos_audio::ClickMatch match = dos_audio::match_clicks(host_clicks, dos_clicks, settings);

    const std::size_t paired = match.pairs.size();
    const double host_fraction = host_clicks.empty() ? 0 : double(paired) / double(host_clicks.size());
    const double dos_fraction = dos_clicks.empty() ? 0 : double(paired) / double(dos_clicks.size());
    std::printf("clicks: host %zu, DOSBox %zu, %zu paired within %.0f ms (%.1f%% of the host's, %.1f%% of "
                "DOSBox's)\n",
                host_clicks.size(), dos_clicks.size(), paired, 1000 * settings.tolerance, 100 * host_fraction,
                100 * dos_fraction);
    if (!match.windows.empty()) {
        double low = match.windows.front().offset, high = low, step = 0;
        for (std::size_t w = 0; w < match.windows.size(); ++w) {
            low = std::min(low, match.windows[w].offset);
            high = std::max(high, match.windows[w].offset);
            if (w > 0) {
                step = std::max(step, std::fabs(match.windows[w].offset - match.windows[w - 1].offset));
            }
        }
        std::printf("offset: DOSBox later by %.3f s at the start, %.3f s at the end, %.1f ms from least to most "
                    "over %zu windows of %.0f s, at most %.1f ms from one window to the next\n",
                    match.windows.front().offset, match.windows.back().offset, 1000 * (high - low),
                    match.windows.size(), settings.window, 1000 * step);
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
    if (host_clicks.empty() || host_fraction < MIN_FRACTION || dos_fraction < MIN_FRACTION) {
        std::printf("FAIL: fewer than %.0f%% of the clicks pair\n", 100 * MIN_FRACTION);
        ok = false;
    }
    if (std::fabs(host_length - dos_length) > 0.5) {
        std::puts("FAIL: the sound lasts a different time");
        ok = false;
    }
    return ok ? 0 : 1;
}
