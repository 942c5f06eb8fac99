/*
 * Finds the note onsets in recordings and measures how far two lists of onsets agree once slow
 * clock drift is taken out. read_wav gives mono samples and a rate, from which find_onsets makes
 * an ascending list of times. match_onsets walks one list in stretches of three seconds, uses the
 * offset found in one as the starting guess for the next, and keeps them as anchors. offset_at
 * draws a line through the anchors, and count_pairs follows it for the final count. The pairing
 * depends on both lists being ascending.
 */
#include "onsets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace dos_audio {

namespace {

bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot read the file";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The top byte is widened before its shift because p[3] << 24 on a plain int would run into the
// sign bit for values from 0x80.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
float sample16(const std::uint8_t* p) { return static_cast<std::int16_t>(le16(p)) / 32768.0f; }

void to_mono(const std::uint8_t* data, std::size_t bytes, unsigned channels, Audio& audio)
{
    // A trailing part of a frame is dropped: 10 bytes of stereo give 2 frames. The channel count
    // must not be zero, which read_wav ensures by checking the format first.
    const std::size_t frames = bytes / (2 * channels);
    audio.mono.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (unsigned c = 0; c < channels; ++c) {
            sum += sample16(data + 2 * (i * channels + c));
        }
        audio.mono[i] = sum / static_cast<float>(channels);
    }
}

constexpr double HOP_SECONDS = 0.001;
constexpr std::size_t WINDOW_HOPS = 12;
constexpr double REFRACTORY_SECONDS = 0.025;
// Serves twice in find_onsets: as the least energy that can count as a sound, and as an addend
// that keeps the ratio finite after digital silence.
constexpr double ENERGY_FLOOR = 1e-6;
constexpr float SILENCE = 1.0f / 256;
constexpr double ANCHOR_SPAN = 3.0;
constexpr double ANCHOR_REACH = 0.05;
constexpr std::size_t ANCHOR_MIN_PAIRS = 5;

}  // namespace

bool read_wav(const std::string& path, Audio& audio, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    if (!read_file(path, bytes, error)) {
        return false;
    }
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = path + ": not a RIFF WAVE file";
        return false;
    }
    unsigned channels = 0;
    bool have_format = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = le32(bytes.data() + at + 4);
        const std::uint8_t* body = bytes.data() + at + 8;
        const std::size_t available = std::min<std::size_t>(size, bytes.size() - at - 8);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && available >= 16) {
            channels = le16(body + 2);
            audio.rate = le32(body + 4);
            have_format = le16(body) == 1 && le16(body + 14) == 16 && (channels == 1 || channels == 2);
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            // Samples cannot be decoded without the channel count, so the format chunk has to come
            // before the data chunk.
            if (!have_format) {
                error = path + ": not 16-bit PCM with one or two channels";
                return false;
            }
            to_mono(body, available, channels, audio);
            return true;
        }
        // RIFF chunks start on even offsets: a body of 5 bytes is followed by one pad byte, so the
        // step is 14.
        at += 8 + size + (size & 1);
    }
    error = path + ": no data chunk";
    return false;
}

bool read_recordings(const std::string& host_wav, const std::string& dosbox_wav, Audio& host, Audio& dosbox,
                     std::string& error)
{
    return read_wav(host_wav, host, error) && read_wav(dosbox_wav, dosbox, error);
}

std::vector<double> find_onsets(const Audio& audio, double threshold)
{
    // Energy in 1 ms steps; the onset function compares the energy of the
    // window after a step with the window before it, each long enough to
    // span a period of the lowest notes.
    const std::size_t hop = std::max<std::size_t>(1, static_cast<std::size_t>(audio.rate * HOP_SECONDS));
    // At 44100 Hz a step is 44 samples, slightly under 1 ms; samples left over at the end that
    // fill no step are not used.
    std::vector<double> energy;
    for (std::size_t start = 0; start + hop <= audio.mono.size(); start += hop) {
        double e = 0;
        for (std::size_t i = start; i < start + hop; ++i) {
            e += double{audio.mono[i]} * audio.mono[i];
        }
        energy.push_back(e / static_cast<double>(hop));
    }
    // prefix[k] is the sum of the first k energies, so a window's sum is one subtraction instead
    // of a loop over 12 steps.
    std::vector<double> prefix(energy.size() + 1, 0.0);
    for (std::size_t k = 0; k < energy.size(); ++k) {
        prefix[k + 1] = prefix[k] + energy[k];
    }
    std::vector<double> rise(energy.size(), 0.0);
    for (std::size_t k = WINDOW_HOPS; k + WINDOW_HOPS <= energy.size(); ++k) {
        const double before = (prefix[k] - prefix[k - WINDOW_HOPS]) / WINDOW_HOPS;
        const double after = (prefix[k + WINDOW_HOPS] - prefix[k]) / WINDOW_HOPS;
        rise[k] = after > ENERGY_FLOOR ? std::log((after + ENERGY_FLOOR) / (before + ENERGY_FLOOR)) : 0.0;
    }
    // Peaks of the rise above the threshold, the highest within the
    // refractory time winning.
    const std::size_t refractory = static_cast<std::size_t>(REFRACTORY_SECONDS / HOP_SECONDS);
    std::vector<double> onsets;
    for (std::size_t k = 1; k + 1 < rise.size(); ++k) {
        if (rise[k] < threshold) {
            continue;
        }
        bool peak = true;
        const std::size_t from = k > refractory ? k - refractory : 0;
        const std::size_t to = std::min(rise.size(), k + refractory + 1);
        for (std::size_t j = from; j < to && peak; ++j) {
            // Among equal values the earliest wins, so a flat top gives one onset. With 25 steps
            // looked at on each side, two onsets are at least 26 steps apart.
            peak = rise[j] < rise[k] || (rise[j] == rise[k] && j >= k);
        }
        if (peak) {
            // The time comes from the sample position and not from k milliseconds, so the rounding
            // of hop adds no drift.
            onsets.push_back(static_cast<double>(k * hop) / audio.rate);
        }
    }
    return onsets;
}

SoundSpan sound_span(const Audio& audio)
{
    SoundSpan span;
    std::size_t first = audio.mono.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < audio.mono.size(); ++i) {
        if (std::fabs(audio.mono[i]) > SILENCE) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first < audio.mono.size()) {
        span.first = static_cast<double>(first) / audio.rate;
        span.last = static_cast<double>(last) / audio.rate;
    }
    return span;
}

double OnsetMatch::offset_at(double t) const
{
    if (anchors.empty()) {
        return 0;
    }
    if (t <= anchors.front().time) {
        return anchors.front().offset;
    }
    for (std::size_t i = 1; i < anchors.size(); ++i) {
        if (t <= anchors[i].time) {
            const Anchor& p = anchors[i - 1];
            const Anchor& q = anchors[i];
            // Anchors have rising times, so the divisor is above 0. With offsets 0.010 at 1.5 s
            // and 0.016 at 4.5 s, t = 3 gives 0.013.
            return p.offset + (q.offset - p.offset) * (t - p.time) / (q.time - p.time);
        }
    }
    return anchors.back().offset;
}

namespace {

// Greedy one-to-one pairing of a's onsets with b's, a's time t standing for
// b's time t + offset(t).
template <typename Offset>
std::size_t count_pairs(const std::vector<double>& a, const std::vector<double>& b, Offset offset, double tolerance)
{
    std::size_t matched = 0;
    std::size_t j = 0;
    for (double t : a) {
        const double target = t + offset(t);
        // j only moves forward, which is enough because b and the targets ascend: an onset of b
        // too early for this target is also too early for later ones.
        while (j < b.size() && b[j] < target - tolerance) {
            ++j;
        }
        if (j < b.size() && std::fabs(b[j] - target) <= tolerance) {
            ++matched;
            ++j;
        }
    }
    return matched;
}

// The constant offset that pairs the most of a's onsets from `from` to `to`
// seconds, among the pairings of one of them with one of b's that give an
// offset within `reach` of `expected`.
double best_offset(const std::vector<double>& a, const std::vector<double>& b, double from, double to, double expected,
                   double reach, double tolerance, std::size_t& matched)
{
    std::vector<double> part;
    for (double t : a) {
        if (t >= from && t < to) {
            part.push_back(t);
        }
    }
    double best = expected;
    matched = 0;
    for (double ta : part) {
        for (double tb : b) {
            const double offset = tb - ta;
            if (std::fabs(offset - expected) > reach) {
                continue;
            }
            const std::size_t m = count_pairs(
                part, b, [offset](double) { return offset; }, tolerance);
            // Only a strictly better count replaces the best, so the first of equal offsets stays;
            // with no candidate in reach the result is `expected` with 0 matches.
            if (m > matched) {
                matched = m;
                best = offset;
            }
        }
    }
    return best;
}

}  // namespace

std::size_t count_pairs(const std::vector<double>& a, const std::vector<double>& b, const OnsetMatch& mapping,
                        double tolerance)
{
    // The lambda is no OnsetMatch, so this call picks the template above and not this function
    // again.
    return count_pairs(
        a, b, [&mapping](double t) { return mapping.offset_at(t); }, tolerance);
}

OnsetMatch match_onsets(const std::vector<double>& a, const std::vector<double>& b, double tolerance,
                        double start_offset)
{
    OnsetMatch best;
    if (a.empty() || b.empty()) {
        return best;
    }
    // One offset for every stretch of a, each found near the one before it
    // (the first near `start_offset`): the music repeats itself, and a whole
    // pattern's shift would pair as well. The stretches are long against a
    // row, so a wrong note cannot pull its stretch's offset onto itself.
    double expected = start_offset;
    for (double from = a.front(); from < a.back(); from += ANCHOR_SPAN) {
        std::size_t matched = 0;
        const double offset = best_offset(a, b, from, from + ANCHOR_SPAN, expected, ANCHOR_REACH, tolerance, matched);
        // Too few pairs say little about the offset: the stretch gets no anchor, the next search
        // starts from the same expected value, and offset_at bridges the gap from the neighbours.
        if (matched < ANCHOR_MIN_PAIRS) {
            continue;
        }
        // The offset is set at the middle of its stretch: with the first onset at 0.5 s the
        // anchors can lie at 2.0, 5.0 and 8.0 s.
        best.anchors.push_back({from + ANCHOR_SPAN / 2, offset});
        expected = offset;
    }
    best.matched = count_pairs(a, b, best, tolerance);
    return best;
}

}  // namespace dos_audio
