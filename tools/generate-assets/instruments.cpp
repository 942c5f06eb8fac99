#include "instruments.h"
#include "intmath.h"
#include "synth.h"

#include <algorithm>
#include <stdexcept>

namespace gen {

namespace {

using synth::Signal;

// The sample lengths are fixed by the card memory plan: the samples lie
// back to back in DRAM, so each length is the distance between two
// instruments' sample addresses.
constexpr uint32_t KICK_BYTES = 5858;
constexpr uint32_t PAD_BYTES = 15816;
constexpr uint32_t SNARE_BYTES = 2292;
constexpr uint32_t CLOSED_HAT_BYTES = 1404;
constexpr uint32_t BASS_BYTES = 4656;
constexpr uint32_t OPEN_HAT_BYTES = 1708;
constexpr uint32_t CLAP_BYTES = 1564;
constexpr uint32_t BLOCK_BYTES = 1670;
constexpr uint32_t LOW_TOM_BYTES = 1810;
constexpr uint32_t HIGH_TOM_BYTES = 1658;
constexpr uint32_t PLUCK_BYTES = 1778;
constexpr uint32_t STAB_BYTES = 1930;
constexpr uint32_t SHAKER_BYTES = 1836;
constexpr uint32_t LEAD_BYTES = 4396;
constexpr uint32_t TICK_BYTES = 34;

// Middle C in millihertz, the pitch that C2Spd plays at note C-4.
constexpr uint64_t MIDDLE_C_MHZ = 261626;

// The C2Spd that plays a sample holding `cycles` periods in `samples`
// samples at the right pitch: C2Spd x cycles / samples = middle C.
uint32_t c2spd_for(uint64_t samples, uint64_t cycles)
{
    return static_cast<uint32_t>((MIDDLE_C_MHZ * samples + cycles * 500) / (cycles * 1000));
}

// Fades the last `n` samples to silence so that a one-shot ends without a click.
void fade_tail(Signal& s, uint32_t n)
{
    for (uint32_t i = 0; i < n && i < s.size(); ++i) {
        const size_t at = s.size() - 1 - i;
        s[at] = static_cast<int32_t>(static_cast<int64_t>(s[at]) * i / n);
    }
}

// Pitch-swept sine drum: frequency falls exponentially from `from_hz` to
// `to_hz` with time constant `sweep` samples; amplitude decays with `decay`.
Signal swept_drum(uint32_t length, uint32_t rate, uint32_t from_hz, uint32_t to_hz, int64_t sweep, int64_t decay,
                  int32_t noise_level, uint64_t seed)
{
    Signal s(length);
    Rng rng(seed);
    synth::Decay amp{1 << 30, decay};
    synth::Decay bend{1 << 30, sweep};
    synth::Decay click{1 << 30, static_cast<int64_t>(rate / 600)};
    synth::OnePole noise_filter{synth::one_pole_coefficient(3000, rate)};
    uint32_t phase = 1u << 30;  // starts at the sine's peak: a firm attack
    for (uint32_t i = 0; i < length; ++i) {
        const int64_t over = static_cast<int64_t>(from_hz - to_hz) * bend.next() / 65536;
        const uint64_t hz_milli = (static_cast<uint64_t>(to_hz) * 1000) + static_cast<uint64_t>(over) * 1000;
        phase += synth::phase_step(hz_milli, rate);
        const int32_t a = amp.next();
        const int32_t body = static_cast<int32_t>(static_cast<int64_t>(synth::sine(phase)) * a / 65536);
        const int32_t n = noise_filter.lowpass(rng.range(-32767, 32767));
        const int32_t c = static_cast<int32_t>(static_cast<int64_t>(n) * click.next() / 65536 * noise_level / 256);
        s[i] = body + c;
    }
    fade_tail(s, 64);
    return s;
}

Signal kick()
{
    // 22,050 Hz: a sine falling from 160 Hz to 44 Hz with a short click.
    return swept_drum(KICK_BYTES, 22050, 160, 44, 900, 2600, 300, 0x1C1C);
}

Signal tom(uint32_t length, uint32_t from_hz, uint32_t to_hz, uint64_t seed)
{
    return swept_drum(length, 11025, from_hz, to_hz, 700, 700, 120, seed);
}

// Metallic noise for the hats and shaker: six square waves at unrelated
// pitches plus white noise, high-passed twice.
Signal metal(uint32_t length, uint32_t rate, int64_t decay, uint32_t highpass_hz, int32_t attack, uint64_t seed)
{
    static constexpr uint32_t PARTIALS_HZ[6] = {2050, 3080, 4160, 5390, 6640, 8130};
    Signal s(length);
    Rng rng(seed);
    uint32_t phases[6] = {0};
    synth::OnePole hp1{synth::one_pole_coefficient(highpass_hz, rate)};
    synth::OnePole hp2{synth::one_pole_coefficient(highpass_hz, rate)};
    synth::Decay amp{1 << 30, decay};
    for (uint32_t i = 0; i < length; ++i) {
        int32_t v = rng.range(-16000, 16000);
        for (int k = 0; k < 6; ++k) {
            phases[k] += synth::phase_step(PARTIALS_HZ[k] * 1000ull / 2, rate);
            v += (phases[k] >> 31) ? 2600 : -2600;
        }
        v = hp2.highpass(hp1.highpass(v));
        int64_t a = amp.next();
        if (static_cast<int32_t>(i) < attack) {
            a = a * i / attack;
        }
        s[i] = static_cast<int32_t>(v * a / 65536);
    }
    fade_tail(s, 48);
    return s;
}

Signal snare()
{
    // 11,025 Hz: two detuned drum tones and a band of noise.
    constexpr uint32_t RATE = 11025;
    Signal s(SNARE_BYTES);
    Rng rng(0x5A4E);
    synth::Decay tone{1 << 30, 260};
    synth::Decay hiss{1 << 30, 700};
    synth::Svf band{synth::svf_tuning(3200, RATE), 90000};
    uint32_t p1 = 0, p2 = 0;
    for (uint32_t i = 0; i < SNARE_BYTES; ++i) {
        p1 += synth::phase_step(190000, RATE);
        p2 += synth::phase_step(338000, RATE);
        const int64_t t = tone.next();
        const int32_t body = static_cast<int32_t>((synth::sine(p1) + synth::sine(p2) / 2) * t / 65536);
        band.step(rng.range(-32767, 32767));
        const int32_t n = static_cast<int32_t>(static_cast<int64_t>(synth::wrap32(int64_t{band.band} + band.low / 3)) *
                                               hiss.next() / 65536);
        s[i] = synth::wrap32(int64_t{body} + synth::wrap32(int64_t{n} * 3) / 2);
    }
    fade_tail(s, 64);
    return s;
}

Signal clap()
{
    // 16,726 Hz: three quick bursts of band-passed noise and a tail.
    constexpr uint32_t RATE = 16726;
    Signal s(CLAP_BYTES);
    Rng rng(0xC1A9);
    synth::Svf band{synth::svf_tuning(1300, RATE), 50000};
    for (uint32_t i = 0; i < CLAP_BYTES; ++i) {
        band.step(rng.range(-32767, 32767));
        int64_t a;
        const uint32_t burst = RATE / 110;  // 9 ms apart
        if (i < 3 * burst) {
            const uint32_t within = i % burst;
            a = 65536 - static_cast<int64_t>(within) * 65536 / burst;
        } else {
            const int64_t after = i - 3 * burst;
            a = 65536 * 900 / (900 + after * 3);
        }
        s[i] = static_cast<int32_t>(band.band * a / 65536);
    }
    fade_tail(s, 64);
    return s;
}

Signal block()
{
    // 16,726 Hz: a hollow wooden knock, two partials that die fast.
    constexpr uint32_t RATE = 16726;
    Signal s(BLOCK_BYTES);
    synth::Decay a1{1 << 30, 420};
    synth::Decay a2{1 << 30, 160};
    uint32_t p1 = 0, p2 = 0;
    for (uint32_t i = 0; i < BLOCK_BYTES; ++i) {
        p1 += synth::phase_step(620000, RATE);
        p2 += synth::phase_step(1710000, RATE);
        s[i] = static_cast<int32_t>((static_cast<int64_t>(synth::sine(p1)) * a1.next() +
                                     static_cast<int64_t>(synth::sine(p2)) * a2.next() / 2) /
                                    65536);
    }
    fade_tail(s, 64);
    return s;
}

// Plucked string (delay-line averaging): a 32-sample line sounds at
// rate / 32.5.
Signal pluck(uint32_t& c2spd)
{
    constexpr uint32_t LINE = 32;
    Signal s(PLUCK_BYTES);
    Rng rng(0x9106);
    std::vector<int32_t> line(LINE);
    // A bright but not harsh start: noise smoothed once.
    int32_t prev = 0;
    for (uint32_t i = 0; i < LINE; ++i) {
        const int32_t n = rng.range(-30000, 30000);
        line[i] = (n + prev) / 2;
        prev = n;
    }
    int32_t last = 0;
    for (uint32_t i = 0; i < PLUCK_BYTES; ++i) {
        const uint32_t at = i % LINE;
        const int32_t out = line[at];
        // Average with the previous output and lose a little each pass.
        line[at] = static_cast<int32_t>(static_cast<int64_t>(out + last) * 32440 / 65536);
        last = out;
        s[i] = out;
    }
    fade_tail(s, 96);
    // The line plus the averaging's half sample: 65 half-samples per cycle.
    c2spd = c2spd_for(65, 2);
    return s;
}

// The phase at sample i of `cycles` periods spread over `period` samples,
// computed exactly, so that the signal repeats every `period` samples.
uint32_t loop_phase(uint64_t cycles, uint32_t i, uint32_t period)
{
    return static_cast<uint32_t>((((cycles * i) % period) << 32) / period);
}

// Before the loop a looped sample rises with a quarter sine, so a note
// speaks without a click and runs smoothly into the loop.
int64_t rise(int64_t v, uint32_t i, uint32_t loop_begin)
{
    if (i >= loop_begin) {
        return v;
    }
    return v * synth::sine(static_cast<uint32_t>((static_cast<uint64_t>(i) << 30) / loop_begin)) / 32767;
}

Instrument looped(const Signal& s, uint32_t loop_begin, uint32_t loop_end, uint8_t volume, uint32_t c2spd)
{
    Instrument ins;
    ins.has_sample = true;
    ins.data = synth::to_unsigned8(s, 110);
    ins.looped = true;
    ins.loop_begin = loop_begin;
    ins.loop_end = loop_end;
    ins.volume = volume;
    ins.c2spd = c2spd;
    return ins;
}

// Sum of sawtooth voices whose harmonics fade above `bright` cycles of the
// sample: harmonic k of a voice with `cycles` periods in `period` samples
// has weight 1/k x bright^2 / (bright^2 + (k cycles)^2).
struct SawVoice {
    uint32_t cycles;  // periods per `period` samples
    int32_t level;    // out of 256
};

int32_t additive(const std::vector<SawVoice>& voices, uint32_t i, uint32_t period, uint32_t bright, uint32_t max_cycles,
                 const std::vector<uint32_t>& phases)
{
    int64_t sum = 0;
    size_t ph = 0;
    for (const SawVoice& v : voices) {
        for (uint32_t k = 1; k * v.cycles < max_cycles; ++k, ++ph) {
            const int64_t c = static_cast<int64_t>(k) * v.cycles;
            const uint32_t phase = loop_phase(static_cast<uint64_t>(c), i, period) + phases[ph % phases.size()];
            const int64_t weight =
                static_cast<int64_t>(65536) * bright * bright / (static_cast<int64_t>(bright) * bright + c * c) / k;
            sum += synth::sine(phase) * weight / 65536 * v.level / 256;
        }
    }
    return static_cast<int32_t>(sum);
}

std::vector<uint32_t> random_phases(uint64_t seed, size_t n)
{
    Rng rng(seed);
    std::vector<uint32_t> v(n);
    for (uint32_t& p : v) {
        p = rng.next();
    }
    return v;
}

// The pad: root, fifth and octave, each as three sawtooth voices one cycle
// apart over the loop, so the chorus beats once per loop and the loop
// joins without a seam. Rises over the part before the loop.
Instrument pad()
{
    constexpr uint32_t LOOP_BEGIN = 4414;
    constexpr uint32_t LOOP_END = 15810;
    constexpr uint32_t PERIOD = LOOP_END - LOOP_BEGIN;  // 11,396
    constexpr uint32_t ROOT = 100;                      // root cycles per loop
    const std::vector<SawVoice> voices = {
        {ROOT / 2, 70},  // sub octave
        {ROOT - 1, 150},        {ROOT, 170},
        {ROOT + 1, 150},                                 // root
        {ROOT * 3 / 2 - 1, 90}, {ROOT * 3 / 2 + 1, 90},  // fifth
        {ROOT * 2 - 1, 80},     {ROOT * 2 + 1, 80},      // octave
    };
    const std::vector<uint32_t> phases = random_phases(0x9AD, 4096);
    Signal s(PAD_BYTES);
    for (uint32_t i = 0; i < PAD_BYTES; ++i) {
        // A slow swell of brightness, one per loop: still periodic.
        const int32_t lfo = synth::sine(loop_phase(1, i, PERIOD));
        const uint32_t bright = static_cast<uint32_t>(900 + (lfo + 32767) / 110);
        s[i] = static_cast<int32_t>(rise(additive(voices, i, PERIOD, bright, 2400, phases), i, LOOP_BEGIN));
    }
    return looped(s, LOOP_BEGIN, LOOP_END, 40, c2spd_for(PERIOD, ROOT));
}

// The lead: a sawtooth and, an octave up and a little sharp, a square;
// 80 and 161 cycles over a 4,000-sample loop at the end of the sample.
Instrument lead()
{
    constexpr uint32_t LOOP_END = LEAD_BYTES;
    constexpr uint32_t PERIOD = 4000;
    constexpr uint32_t LOOP_BEGIN = LOOP_END - PERIOD;
    constexpr uint32_t ROOT = 80;
    Signal s(LEAD_BYTES);
    const std::vector<uint32_t> phases = random_phases(0x1EAD, 1);
    for (uint32_t i = 0; i < LEAD_BYTES; ++i) {
        int64_t v = 0;
        // Sawtooth harmonics, rolled off above the fourth: a round tone.
        for (int64_t k = 1; k <= 14; ++k) {
            v += synth::sine(loop_phase(static_cast<uint64_t>(k) * ROOT, i, PERIOD)) * 16 / (16 + k * k) / k;
        }
        for (int64_t k = 1; k <= 5; k += 2) {
            v +=
                synth::sine(loop_phase(static_cast<uint64_t>(k) * (2 * ROOT + 1), i, PERIOD) + phases[0]) * 2 / (5 * k);
        }
        s[i] = static_cast<int32_t>(rise(v, i, LOOP_BEGIN));
    }
    return looped(s, LOOP_BEGIN, LOOP_END, 24, c2spd_for(PERIOD, ROOT));
}

// The bass: C2 at 11,025 Hz, a sawtooth and a square through a low-pass
// whose cut-off falls after the attack, driven a little into a soft clip.
Signal bass()
{
    constexpr uint32_t RATE = 11025;
    Signal s(BASS_BYTES);
    const uint32_t step = synth::phase_step(65406, RATE);
    uint32_t phase = 0;
    synth::Decay cutoff{1 << 30, 700};
    synth::Decay amp{1 << 30, 9000};
    synth::Svf filter{0, 50000};
    for (uint32_t i = 0; i < BASS_BYTES; ++i) {
        phase += step;
        const int32_t raw = synth::saw(phase, step, 60) + ((phase >> 31) ? 9000 : -9000);
        filter.tuning = synth::svf_tuning(static_cast<uint32_t>(220 + 1800ll * cutoff.next() / 65536), RATE);
        filter.step(raw);
        // Soft clip: x - x^3 / 3 on the filter output scaled to +-1.
        int64_t x = std::clamp<int64_t>(filter.low, -40000, 40000) * 32768 / 40000;
        x = x - x * x / 32768 * x / 32768 / 3;
        s[i] = static_cast<int32_t>(x * amp.next() / 65536);
    }
    fade_tail(s, 200);
    return s;
}

// A minor-seventh chord stab on A (A, C, E, G) at 11,025 Hz.
Signal stab()
{
    constexpr uint32_t RATE = 11025;
    static constexpr uint64_t NOTES_MHZ[4] = {220000, 261626, 329628, 391995};
    Signal s(STAB_BYTES);
    uint32_t phases[8] = {0};
    synth::Decay amp{1 << 30, 900};
    synth::Decay cutoff{1 << 30, 500};
    synth::Svf filter{0, 70000};
    for (uint32_t i = 0; i < STAB_BYTES; ++i) {
        int32_t v = 0;
        for (int n = 0; n < 4; ++n) {
            for (int d = 0; d < 2; ++d) {
                const uint32_t step = synth::phase_step(NOTES_MHZ[n] + (d ? NOTES_MHZ[n] / 200 : 0), RATE);
                phases[2 * n + d] += step;
                v += synth::saw(phases[2 * n + d], step, 20) / 6;
            }
        }
        filter.tuning = synth::svf_tuning(static_cast<uint32_t>(500 + 3500ll * cutoff.next() / 65536), RATE);
        filter.step(v);
        s[i] = static_cast<int32_t>(static_cast<int64_t>(filter.low) * amp.next() / 65536);
    }
    fade_tail(s, 128);
    return s;
}

// The typing tick: a few cycles of a square click, dying away, like a key
// striking paper.
Signal tick()
{
    Signal s(TICK_BYTES);
    for (uint32_t i = 0; i < TICK_BYTES; ++i) {
        const int32_t env = static_cast<int32_t>(32767 - i * 32767 / TICK_BYTES);
        s[i] = ((i / 2) % 2 == 0) ? env : -env;
    }
    return s;
}

Instrument one_shot(const Signal& s, uint32_t c2spd, uint8_t volume = 64)
{
    Instrument ins;
    ins.has_sample = true;
    ins.data = synth::to_unsigned8(s);
    ins.volume = volume;
    ins.c2spd = c2spd;
    return ins;
}

}  // namespace

std::vector<Instrument> make_instruments()
{
    std::vector<Instrument> slots(INSTRUMENT_SLOTS);
    auto at = [&](InstrumentNumber n) -> Instrument& { return slots[n - 1]; };
    at(KICK) = one_shot(kick(), 22050);
    at(PAD) = pad();
    at(SNARE) = one_shot(snare(), 11025);
    at(CLOSED_HAT) = one_shot(metal(CLOSED_HAT_BYTES, 22050, 220, 6000, 0, 0x4A7), 22050, 40);
    // The bass is drawn at C2, two octaves under middle C.
    at(BASS) = one_shot(bass(), 11025 * 4, 56);
    at(OPEN_HAT) = one_shot(metal(OPEN_HAT_BYTES, 16726, 700, 5000, 0, 0x0BE7), 16726, 40);
    at(CLAP) = one_shot(clap(), 16726);
    at(BLOCK) = one_shot(block(), 16726, 48);
    at(LOW_TOM) = one_shot(tom(LOW_TOM_BYTES, 150, 88, 0x7011), 11025);
    at(HIGH_TOM) = one_shot(tom(HIGH_TOM_BYTES, 230, 140, 0x7022), 11025);
    uint32_t pluck_c2spd = 0;
    const Signal p = pluck(pluck_c2spd);
    at(PLUCK) = one_shot(p, pluck_c2spd, 56);
    // The stab is an A chord: A-3 (220 Hz) plays it as drawn.
    at(STAB) = one_shot(stab(), static_cast<uint32_t>((11025ull * 261626 + 110000) / 220000), 48);
    at(SHAKER) = one_shot(metal(SHAKER_BYTES, 22050, 500, 7000, 300, 0x5AE), 22050, 32);
    at(LEAD) = lead();
    at(TICK) = one_shot(tick(), 8363);

    static constexpr uint32_t LENGTHS[INSTRUMENT_SLOTS] = {KICK_BYTES,
                                                           0,
                                                           PAD_BYTES,
                                                           SNARE_BYTES,
                                                           CLOSED_HAT_BYTES,
                                                           BASS_BYTES,
                                                           OPEN_HAT_BYTES,
                                                           CLAP_BYTES,
                                                           BLOCK_BYTES,
                                                           LOW_TOM_BYTES,
                                                           HIGH_TOM_BYTES,
                                                           PLUCK_BYTES,
                                                           STAB_BYTES,
                                                           SHAKER_BYTES,
                                                           0,
                                                           0,
                                                           LEAD_BYTES,
                                                           0,
                                                           TICK_BYTES};
    for (int i = 0; i < INSTRUMENT_SLOTS; ++i) {
        if (slots[i].data.size() != LENGTHS[i]) {
            throw std::logic_error("instrument " + std::to_string(i + 1) + " has the wrong length");
        }
    }
    return slots;
}

}  // namespace gen
