// Note onsets in recorded audio, and how well two recordings' onsets agree:
// used to compare the DOS program's sound in DOSBox with the emulated PC's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dos_audio {

struct Audio {
    double rate = 0;          // frames per second
    std::vector<float> mono;  // left + right, scaled to -1..1
};

// A RIFF WAVE file of 16-bit PCM, one or two channels.
bool read_wav(const std::string& path, Audio& audio, std::string& error);
// The two recordings of a comparison, the host's and DOSBox's WAV files.
bool read_recordings(const std::string& host_wav, const std::string& dosbox_wav, Audio& host, Audio& dosbox,
                     std::string& error);

// Times in seconds at which the sound's energy jumps: in 1 ms steps, the
// energy of the 12 ms after a step against the 12 ms before it, where their
// ratio's logarithm peaks above `threshold` (the highest within 25 ms).
std::vector<double> find_onsets(const Audio& audio, double threshold);

// The first and last moment the sound is above a small threshold.
struct SoundSpan {
    double first = 0;
    double last = 0;
};
SoundSpan sound_span(const Audio& audio);

// A mapping of a's times onto b's: t_b = t_a + offset_at(t_a). DOSBox paces
// its sound by the host's clock, whose drift and wander against emulated
// time reach some milliseconds within seconds, so the offset is a smooth
// line through one measured offset every 3 seconds.
struct OnsetMatch {
    struct Anchor {
        double time;
        double offset;
    };
    std::vector<Anchor> anchors;
    std::size_t matched = 0;  // a's onsets paired with b's under the mapping

    double offset_at(double t) const;
};

// The mapping that pairs the most onsets of `a` with onsets of `b` within
// `tolerance` seconds, starting from an offset near `start_offset` (within
// 50 ms), and that pairing.
OnsetMatch match_onsets(const std::vector<double>& a, const std::vector<double>& b, double tolerance,
                        double start_offset);

// Pairs of a's onsets with b's under `mapping`, within `tolerance`, each
// onset used once.
std::size_t count_pairs(const std::vector<double>& a, const std::vector<double>& b, const OnsetMatch& mapping,
                        double tolerance);

}  // namespace dos_audio
