// Compares the note starts of the DOS program in DOSBox with the emulated
// PC's, both built on the click copy of the module (every sample one short
// click): each note start is one click in both recordings, and the two
// click lists must pair one for one.
//   dos_compare_clicks HOST.wav DOSBOX.wav [WITHOUT_WRAPS.wav]
// DOSBox's recording is its own capture, in emulated time, so the offset
// between the two stays put but for DOSBox's 1 ms steps: it applies the
// card's register writes once every emulated millisecond. The pairing still
// follows the offset second by second, so that a fault shows where it is.
// Prints the measurements; exit status 1 when a click on either side pairs
// with none within 3 ms, the offset moves by more than 3 ms over the run, or
// the sound's length differs by more than 10 ms.
//
// With WITHOUT_WRAPS.wav the module's clicks begin at each sample's first
// byte, and a card that blends a looping voice's last step toward the next
// byte in its memory also clicks at wraps: HOST.wav is such a card's run,
// WITHOUT_WRAPS.wav the run of one that blends toward the loop's first byte.
// The clicks HOST.wav has beyond WITHOUT_WRAPS.wav are its wrap clicks.
// Then every DOSBox click must pair with one of HOST.wav's, every click of
// WITHOUT_WRAPS.wav with one of DOSBox's, DOSBox must have clicks beyond
// those (its wrap clicks), and any click of HOST.wav that DOSBox lacks must
// be a wrap click. DOSBox's card leaves out the wrap clicks of some voices
// that step more than a byte a frame (in the shipped song's one looped
// sample that ends its sample, those at 1.19 bytes a frame, at every wrap),
// where a card that interpolates every step clicks whenever a frame falls
// in the loop's last interval.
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
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fputs("usage: dos_compare_clicks HOST.wav DOSBOX.wav [WITHOUT_WRAPS.wav]\n", stderr);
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
    const auto list_unpaired = [](const dos_audio::ClickMatch& m, const char* side, const std::vector<double>& clicks,
                                  bool side_a) {
        const std::vector<std::size_t> left = dos_audio::unpaired(m, clicks.size(), side_a);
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
    list_unpaired(match, "host", host_clicks, true);
    list_unpaired(match, "DOSBox", dos_clicks, false);
    const dos_audio::SoundSpan host_span = dos_audio::sound_span(host);
    const dos_audio::SoundSpan dos_span = dos_audio::sound_span(dos);
    const double host_length = host_span.last - host_span.first;
    const double dos_length = dos_span.last - dos_span.first;
    std::printf("sound: host %.3f s to %.3f s (%.3f s), DOSBox %.3f s to %.3f s (%.3f s)\n", host_span.first,
                host_span.last, host_length, dos_span.first, dos_span.last, dos_length);

    bool ok = true;
    if (argc == 3 && (host_clicks.empty() || paired != host_clicks.size() || paired != dos_clicks.size())) {
        std::puts("FAIL: not every click pairs with one on the other side");
        ok = false;
    }
    if (argc == 4) {
        dos_audio::Audio plain;
        if (!dos_audio::read_wav(argv[3], plain, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        const std::vector<double> plain_clicks = dos_audio::find_clicks(plain, THRESHOLD, QUIET);
        // The same machine on the same clock: the host's clicks that the run
        // without wraps lacks are its wrap clicks.
        const dos_audio::ClickMatch wraps = dos_audio::match_clicks(host_clicks, plain_clicks, settings);
        const std::vector<std::size_t> host_wraps = dos_audio::unpaired(wraps, host_clicks.size(), true);
        const dos_audio::ClickMatch plain_match = dos_audio::match_clicks(plain_clicks, dos_clicks, settings);
        const std::size_t dos_wraps = dos_clicks.size() - plain_match.pairs.size();
        std::size_t host_only = 0;
        bool host_only_wraps = true;
        for (std::size_t k : dos_audio::unpaired(match, host_clicks.size(), true)) {
            ++host_only;
            host_only_wraps = host_only_wraps && std::find(host_wraps.begin(), host_wraps.end(), k) != host_wraps.end();
        }
        std::printf("wrap clicks: host %zu, DOSBox %zu; the host's that DOSBox lacks %zu; %s: %zu clicks, %zu paired "
                    "with DOSBox's\n",
                    host_wraps.size(), dos_wraps, host_only, argv[3], plain_clicks.size(), plain_match.pairs.size());
        list_unpaired(plain_match, argv[3], plain_clicks, true);
        if (host_clicks.empty() || paired != dos_clicks.size()) {
            std::puts("FAIL: not every DOSBox click pairs with one of the host's");
            ok = false;
        }
        if (wraps.pairs.size() != plain_clicks.size()) {
            std::printf("FAIL: %s has clicks the host lacks\n", argv[3]);
            ok = false;
        }
        if (!host_only_wraps) {
            std::puts("FAIL: the host has a click that DOSBox lacks and that is not at a wrap");
            ok = false;
        }
        if (plain_match.pairs.size() != plain_clicks.size()) {
            std::printf("FAIL: not every click of %s pairs with one of DOSBox's\n", argv[3]);
            ok = false;
        }
        if (dos_wraps == 0) {
            std::printf("FAIL: DOSBox has no click beyond those of %s: no wrap clicks\n", argv[3]);
            ok = false;
        }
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
