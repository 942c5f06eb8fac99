/*
 * Fixed-point sine, integer root, rounded division and a coordinate hash, none of them keeping
 * state. For the sine, isin folds the phase into the first quarter turn, sin_q61 sums the series
 * there, and isin then scales the result and restores the sign.
 */
#include "intmath.h"

namespace gen {

namespace {

// pi in 2.61 fixed point: 3.14159265358979323846 * 2^61, rounded.
constexpr int64_t PI_Q61 = 7244019458077122842ll;

// sin(x) for x in [0, pi/2], x and the result in 2.61 fixed point.
int64_t sin_q61(int64_t x)
{
    using i128 = __int128;
    const int64_t x2 = static_cast<int64_t>((static_cast<i128>(x) * x) >> 61);
    int64_t term = x;
    int64_t sum = x;
    for (int64_t n = 1; n <= 12; ++n) {
        // The product is largest at x = pi/2, n = 1: about 3.88, just under the 4 that a signed
        // 2.61 value can hold.
        term = static_cast<int64_t>((static_cast<i128>(term) * x2) >> 61);
        term = -term / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

}  // namespace

int32_t isin(uint32_t phase)
{
    phase &= TURN - 1;
    const uint32_t quadrant = phase >> 14;
    uint32_t within = phase & 0x3FFF;
    if (quadrant & 1) {
        // Odd quadrants run backwards: phase 16384 has within 0, which becomes 0x4000, the peak.
        within = 0x4000 - within;
    }
    // x = within / 16384 * pi / 2
    const int64_t x = static_cast<int64_t>((static_cast<__int128>(PI_Q61) * within) >> 15);
    const int64_t s = sin_q61(x);
    // Scale 2.61 to 32767, rounding to nearest.
    int64_t v = static_cast<int64_t>((static_cast<__int128>(s) * 32767 + (static_cast<__int128>(1) << 60)) >> 61);
    if (v > 32767) {
        v = 32767;
    }
    return (quadrant & 2) ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
}

uint64_t isqrt(uint64_t v)
{
    uint64_t r = 0;
    uint64_t bit = 1ull << 62;
    while (bit > v) {
        bit >>= 2;
    }
    while (bit != 0) {
        // v keeps the remainder: 10 takes bit 4 (v 6, r 4), then bit 1 (v 1, r 3).
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

int64_t div_round(int64_t num, int64_t den)
{
    if (den < 0) {
        num = -num;
        den = -den;
    }
    // Works on the magnitude, as integer division truncates: -7 / 2 gives -((7 + 1) / 2) = -4.
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

uint32_t hash3(uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t h = a * 0x8DA6B343u ^ b * 0xD8163841u ^ c * 0xCB1AB31Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

}  // namespace gen
