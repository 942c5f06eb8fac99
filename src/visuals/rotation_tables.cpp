// The rotozoomer's rotation tables, built while compiling from one quarter
// turn of sines.
#include "visuals/visuals.h"

namespace {

// 256 sin(2 pi i / 256) rounded to the nearest integer, for i = 0..64 (a
// quarter turn), written out by a generator that evaluates exactly that rule
// in double precision; no value lies within 0.0007 of a half, so the
// rounding is unambiguous.
constexpr int16_t quarter_sine[65] = {
    0,   6,   13,  19,  25,  31,  38,  44,  50,  56,  62,  68,  74,  80,  86,  92,  98,  104, 109, 115, 121, 126,
    132, 137, 142, 147, 152, 157, 162, 167, 172, 177, 181, 185, 190, 194, 198, 202, 206, 209, 213, 216, 220, 223,
    226, 229, 231, 234, 237, 239, 241, 243, 245, 247, 248, 250, 251, 252, 253, 254, 255, 255, 256, 256, 256,
};

// The rest of the turn follows exactly from the quarter: sin(pi - x) = sin x
// and sin(x + pi) = -sin x, and rounding to nearest commutes with negation
// when nothing lies on a half.
constexpr int16_t rounded_sine(uint16_t index)
{
    const uint16_t i = index & 255;  // a full turn is 256 steps
    const uint16_t half = i & 127;
    const int16_t magnitude = quarter_sine[half <= 64 ? half : 128 - half];
    return i < 128 ? magnitude : static_cast<int16_t>(-magnitude);
}

// Entry i is sign * 256 sin(2 pi (i + shift) / 256), rounded.
constexpr RotationTable rotation_table(uint16_t shift, int16_t sign)
{
    RotationTable table{};
    for (uint16_t i = 0; i < 256; ++i) {
        table.entry[i] = static_cast<int16_t>(sign * rounded_sine(static_cast<uint16_t>(i + shift)));
    }
    return table;
}

}  // namespace

const RotationTable sin_table = rotation_table(0, 1);
// cos x = sin(x + pi/2): a quarter turn is 64 steps, so the rounding is the
// same as that of the sine 64 entries on.
const RotationTable cos_table = rotation_table(64, 1);
const RotationTable neg_cos_table = rotation_table(64, -1);
