// The inner loop of one voice's mixing where the processor allows it to take
// several frames at once: one implementation file per processor family,
// chosen by the build. Each gives exactly the sums of the one-frame loop in
// gf1.cpp (interpolation, then the two gains, added to 64-bit sums).
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine {

// Bytes that sample memory keeps readable past its last address (and the
// copy of byte 0 after it), for loads that take several neighbours at once.
inline constexpr unsigned GF1_DRAM_READ_AHEAD = 16;

// Adds the leading frames of a run of `frames` frames that cross no loop
// seam or End Address, each the voice's interpolated sample at `position`
// times the two gains into sums (left, right per frame), stepping `position`
// by `step`. Returns how many it added, from none (where the fast way does
// not apply) to `frames`; the caller adds the rest one at a time.
// The sums become output samples: rounded, divided by 2^GF1_OUTPUT_SHIFT
// and held to 16 bits (see gf1.cpp).
inline constexpr unsigned GF1_OUTPUT_SHIFT = 18;

// Converts the leading sums of `count` (left and right counted apart) to
// output samples; returns how many, from none to `count`. The caller
// converts the rest.
std::size_t gf1_output_samples(const std::int64_t* sums, std::int16_t* out, std::size_t count);

unsigned gf1_mix_frames(const std::int8_t* mem, std::uint32_t& position, std::uint32_t step, std::int64_t* sums,
                        unsigned frames, std::int32_t gain_left, std::int32_t gain_right);

}  // namespace machine
