// Integer arithmetic for the asset generators. Every byte the generators
// write is decided by integer math only, so regenerating gives the same
// files on every host and compiler.
#pragma once

#include <cstdint>

namespace gen {

// One full turn is 65536 phase units.
constexpr uint32_t TURN = 65536;

// sin(2 pi phase / 65536) scaled by 32767, rounded to nearest. The values
// come from a Taylor series evaluated in 64-bit fixed point (no libm).
int32_t isin(uint32_t phase);
inline int32_t icos(uint32_t phase) { return isin(phase + TURN / 4); }

// Largest r with r * r <= v.
uint64_t isqrt(uint64_t v);

// Signed division rounded to nearest, halves away from zero.
int64_t div_round(int64_t num, int64_t den);

inline int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// xorshift64* with a fixed seed per use: a small PRNG whose sequence is the
// same everywhere.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint32_t next()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return static_cast<uint32_t>((state_ * 0x2545F4914F6CDD1Dull) >> 32);
    }
    // Uniform in [lo, hi], both inclusive.
    int32_t range(int32_t lo, int32_t hi)
    {
        const uint32_t span = static_cast<uint32_t>(hi - lo) + 1u;
        return lo + static_cast<int32_t>(next() % span);
    }

private:
    uint64_t state_;
};

// A hash of lattice coordinates, for noise that needs no state.
uint32_t hash3(uint32_t a, uint32_t b, uint32_t c);

}  // namespace gen
