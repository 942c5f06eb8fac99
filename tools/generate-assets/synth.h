// A small integer synthesis kit for the module's samples. Signals are
// int32 with full scale 32767; every step is integer arithmetic, so the
// samples come out the same on every host.
#pragma once

#include <cstdint>
#include <vector>

namespace gen::synth {

using Signal = std::vector<int32_t>;

// sin of a 32-bit phase (one turn = 2^32), full scale 32767.
int32_t sine(uint32_t phase);

// Phase step per sample for `millihertz` at `rate` samples per second.
uint32_t phase_step(uint64_t millihertz, uint32_t rate);

// Band-limited sawtooth: the harmonics of `step` below `rate`/2 (up to
// `max_harmonics`), amplitude 1/k, summed from the sine.
int32_t saw(uint32_t phase, uint32_t step, uint32_t max_harmonics);

// One-pole low-pass. `coefficient` in 1/65536: the share of the distance to
// the input moved per sample.
struct OnePole {
    int32_t coefficient;
    int32_t state = 0;
    int32_t lowpass(int32_t x)
    {
        state += static_cast<int32_t>((static_cast<int64_t>(x - state) * coefficient) >> 16);
        return state;
    }
    int32_t highpass(int32_t x) { return x - lowpass(x); }
};
// The one-pole coefficient for a cut-off frequency: w / (1 + w), w = 2 pi fc / rate.
int32_t one_pole_coefficient(uint32_t cutoff_hz, uint32_t rate);

// State-variable filter (two integrators), tuning and damping in 1/65536.
// A sum or product taken modulo 2^32, as 32-bit registers keep it.
inline int32_t wrap32(int64_t v) { return static_cast<int32_t>(v); }

// Its state wraps at 32 bits: with a tuning that wrapped (svf_tuning) the
// filter runs away, and the shipped samples keep what it gave.
struct Svf {
    int32_t tuning;   // 2 sin(pi fc / rate)
    int32_t damping;  // 1/Q; 2 is no resonance
    int32_t low = 0, band = 0;
    void step(int32_t x)
    {
        low = wrap32(int64_t{low} + static_cast<int32_t>((static_cast<int64_t>(band) * tuning) >> 16));
        const int32_t high =
            wrap32(int64_t{x} - low - static_cast<int32_t>((static_cast<int64_t>(band) * damping) >> 16));
        band = wrap32(int64_t{band} + static_cast<int32_t>((static_cast<int64_t>(high) * tuning) >> 16));
    }
};
int32_t svf_tuning(uint32_t cutoff_hz, uint32_t rate);

// Exponential decay: multiplied by (1 - 1/time) per sample, from 65536.
struct Decay {
    int64_t level = 1 << 30;
    int64_t time;
    int32_t next()
    {
        const int32_t out = static_cast<int32_t>(level >> 14);
        level -= level / time;
        return out;
    }
};

// Scales to 8-bit signed peaks of `peak`, then stores unsigned (XOR 80h).
std::vector<uint8_t> to_unsigned8(const Signal& signal, int32_t peak = 124);

}  // namespace gen::synth
