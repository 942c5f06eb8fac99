// 64-bit division, which the compiler leaves to these library routines on a
// 32-bit processor. Shift and subtract, one quotient bit per step.
#include <stdint.h>

namespace {

uint64_t divide_unsigned(uint64_t dividend, uint64_t divisor, uint64_t* remainder)
{
    if (divisor == 0) {
        // As the processor's own divide would, only without the fault: the
        // demo never divides by 0.
        *remainder = dividend;
        return ~uint64_t{0};
    }
    uint64_t quotient = 0;
    uint64_t rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        rest = rest << 1 | (dividend >> bit & 1);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= uint64_t{1} << bit;
        }
    }
    *remainder = rest;
    return quotient;
}

uint64_t magnitude(int64_t value)
{
    return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

}  // namespace

extern "C" {

uint64_t __udivdi3(uint64_t a, uint64_t b)
{
    uint64_t r;
    return divide_unsigned(a, b, &r);
}

uint64_t __umoddi3(uint64_t a, uint64_t b)
{
    uint64_t r;
    divide_unsigned(a, b, &r);
    return r;
}

// Signed: the quotient rounds toward zero, the remainder takes the sign of
// the dividend.
int64_t __divdi3(int64_t a, int64_t b)
{
    uint64_t r;
    const uint64_t q = divide_unsigned(magnitude(a), magnitude(b), &r);
    return static_cast<int64_t>((a < 0) != (b < 0) ? 0 - q : q);
}

int64_t __moddi3(int64_t a, int64_t b)
{
    uint64_t r;
    divide_unsigned(magnitude(a), magnitude(b), &r);
    return static_cast<int64_t>(a < 0 ? 0 - r : r);
}
}
