#include "synth.h"
#include "intmath.h"

#include <array>
#include <cstdlib>

namespace gen::synth {

namespace {

const std::array<int16_t, 65536>& table()
{
    static const std::array<int16_t, 65536> t = [] {
        std::array<int16_t, 65536> v{};
        for (uint32_t i = 0; i < 65536; ++i) {
            v[i] = static_cast<int16_t>(isin(i));
        }
        return v;
    }();
    return t;
}

}  // namespace

int32_t sine(uint32_t phase) { return table()[phase >> 16]; }

uint32_t phase_step(uint64_t millihertz, uint32_t rate)
{
    return static_cast<uint32_t>((millihertz << 32) / (static_cast<uint64_t>(rate) * 1000));
}

int32_t saw(uint32_t phase, uint32_t step, uint32_t max_harmonics)
{
    int64_t sum = 0;
    for (uint32_t k = 1; k <= max_harmonics; ++k) {
        const uint64_t kstep = static_cast<uint64_t>(step) * k;
        if (kstep >= (1ull << 31)) {
            break;  // at or above half the sample rate
        }
        sum += sine(phase * k) / static_cast<int32_t>(k);
    }
    // The series peaks near 1.85 x its first term.
    return static_cast<int32_t>(sum * 10 / 18);
}

int32_t one_pole_coefficient(uint32_t cutoff_hz, uint32_t rate)
{
    // w = 2 pi fc / rate in 1/65536; 411775 = 2 pi x 65536.
    const int64_t w = static_cast<int64_t>(cutoff_hz) * 411775 / rate;
    return static_cast<int32_t>(w * 65536 / (65536 + w));
}

int32_t svf_tuning(uint32_t cutoff_hz, uint32_t rate)
{
    // 2 sin(pi fc / rate): phase pi fc / rate is fc / (2 rate) of a turn.
    const uint32_t phase = static_cast<uint32_t>((static_cast<uint64_t>(cutoff_hz) << 32) / (2ull * rate));
    // The product is formed in 32 bits and wraps where the sine passes 1/2
    // (a cutoff above rate / 6): the shipped samples were made with the
    // wrapped tuning, and regenerating them gives the same bytes.
    const uint32_t product = static_cast<uint32_t>(2 * sine(phase)) * 65536u;
    return static_cast<int32_t>(product) / 32767;
}

std::vector<uint8_t> to_unsigned8(const Signal& signal, int32_t peak)
{
    int64_t max_abs = 1;
    for (int32_t v : signal) {
        max_abs = std::max<int64_t>(max_abs, std::llabs(v));
    }
    std::vector<uint8_t> out;
    out.reserve(signal.size());
    for (int32_t v : signal) {
        int64_t s = div_round(static_cast<int64_t>(v) * peak, max_abs);
        s = s < -128 ? -128 : (s > 127 ? 127 : s);
        out.push_back(static_cast<uint8_t>(static_cast<int32_t>(s) ^ 0x80));
    }
    return out;
}

}  // namespace gen::synth
