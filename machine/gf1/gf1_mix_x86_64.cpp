// Eight frames at a time with AVX2, where the processor has it. A voice
// that steps by at most two samples a frame reads its eight frames' bytes
// from the 16 that follow the first one's address: one load, and a byte
// shuffle picks each frame's sample and its neighbour, sign-extended. The
// 64-bit products come from the even 32-bit lanes (VPMULDQ), arranged so
// that they land on the sums as left, right, left, right.
#include "machine/gf1/gf1_mix.h"

#include <immintrin.h>

namespace machine {

namespace {

constexpr unsigned FRACTION_BITS = 10;
constexpr std::uint32_t FRACTION_MASK = (1u << FRACTION_BITS) - 1;
constexpr unsigned LANES = 8;
// The last frame's neighbour must lie within the 16 bytes loaded: the first
// frame's fraction plus seven steps reaches 15 samples at most, where the
// neighbour past the 16 has weight 0.
constexpr std::uint32_t MAX_STEP = ((15u << FRACTION_BITS) - FRACTION_MASK) / (LANES - 1);

[[gnu::target("avx2")]] unsigned mix_avx2(const std::int8_t* mem, std::uint32_t& position, std::uint32_t step,
                                          std::int64_t* sums, unsigned frames, std::int32_t gain_left,
                                          std::int32_t gain_right)
{
    const unsigned groups = frames / LANES;
    std::uint32_t first = position;
    __m256i positions = _mm256_add_epi32(
        _mm256_set1_epi32(static_cast<int>(first)),
        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(static_cast<int>(step))));
    const __m256i group_step = _mm256_set1_epi32(static_cast<int>(step * LANES));
    const __m256i fraction_mask = _mm256_set1_epi32(static_cast<int>(FRACTION_MASK));
    // A shuffle index in the top byte of each lane, nothing in the others:
    // the picked byte lands on top, and an arithmetic shift extends its sign.
    const __m256i others_empty = _mm256_set1_epi32(0x00808080);
    const __m256i next_byte = _mm256_set1_epi32(1 << 24);
    const __m256i gains = _mm256_setr_epi32(gain_left, 0, gain_right, 0, gain_left, 0, gain_right, 0);
    // Frames 2k and 2k + 1, each value twice, into the even lanes.
    const __m256i pairs[4] = {_mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3),
                              _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5), _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7)};
    for (unsigned g = 0; g < groups; ++g) {
        const std::uint32_t base = first >> FRACTION_BITS;
        // The same 16 bytes in both halves: the shuffle picks within each.
        const __m256i bytes =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mem + base)));
        const __m256i offsets =
            _mm256_sub_epi32(_mm256_srli_epi32(positions, FRACTION_BITS), _mm256_set1_epi32(static_cast<int>(base)));
        const __m256i here_index = _mm256_or_si256(_mm256_slli_epi32(offsets, 24), others_empty);
        const __m256i here = _mm256_srai_epi32(_mm256_shuffle_epi8(bytes, here_index), 24);
        const __m256i next = _mm256_srai_epi32(_mm256_shuffle_epi8(bytes, _mm256_add_epi32(here_index, next_byte)), 24);
        const __m256i fraction = _mm256_and_si256(positions, fraction_mask);
        const __m256i values = _mm256_add_epi32(_mm256_slli_epi32(here, FRACTION_BITS),
                                                _mm256_mullo_epi32(_mm256_sub_epi32(next, here), fraction));
        __m256i* out = reinterpret_cast<__m256i*>(sums);
        for (unsigned k = 0; k < 4; ++k) {
            const __m256i products = _mm256_mul_epi32(_mm256_permutevar8x32_epi32(values, pairs[k]), gains);
            _mm256_storeu_si256(out + k, _mm256_add_epi64(_mm256_loadu_si256(out + k), products));
        }
        sums += 2 * LANES;
        positions = _mm256_add_epi32(positions, group_step);
        first += step * LANES;
    }
    position = first;
    return groups * LANES;
}

// Eight sums at a time: the rounded quotient is below 2^31 in size, so its
// low 32 bits (the same for a logical shift as for an arithmetic one) are
// the quotient itself; a saturating pack holds it to 16 bits.
[[gnu::target("avx2")]] std::size_t output_avx2(const std::int64_t* sums, std::int16_t* out, std::size_t count)
{
    const std::size_t groups = count / 8;
    const __m256i bias = _mm256_set1_epi64x(std::int64_t{1} << (GF1_OUTPUT_SHIFT - 1));
    for (std::size_t g = 0; g < groups; ++g) {
        const __m256i* in = reinterpret_cast<const __m256i*>(sums + 8 * g);
        const __m256i first = _mm256_srli_epi64(_mm256_add_epi64(_mm256_loadu_si256(in), bias), GF1_OUTPUT_SHIFT);
        const __m256i second = _mm256_srli_epi64(_mm256_add_epi64(_mm256_loadu_si256(in + 1), bias), GF1_OUTPUT_SHIFT);
        // The low halves, in order: 0 1 4 5 | 2 3 6 7 by lane, then the
        // quadwords put right.
        const __m256 low = _mm256_shuffle_ps(_mm256_castsi256_ps(first), _mm256_castsi256_ps(second), 0x88);
        const __m256i quotients = _mm256_permute4x64_epi64(_mm256_castps_si256(low), 0xD8);
        const __m128i samples =
            _mm_packs_epi32(_mm256_castsi256_si128(quotients), _mm256_extracti128_si256(quotients, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * g), samples);
    }
    return 8 * groups;
}

bool has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace

std::size_t gf1_output_samples(const std::int64_t* sums, std::int16_t* out, std::size_t count)
{
    static const bool avx2 = has_avx2();
    return avx2 ? output_avx2(sums, out, count) : 0;
}

unsigned gf1_mix_frames(const std::int8_t* mem, std::uint32_t& position, std::uint32_t step, std::int64_t* sums,
                        unsigned frames, std::int32_t gain_left, std::int32_t gain_right)
{
    static const bool avx2 = has_avx2();
    if (!avx2 || step > MAX_STEP) {
        return 0;
    }
    return mix_avx2(mem, position, step, sums, frames, gain_left, gain_right);
}

}  // namespace machine
