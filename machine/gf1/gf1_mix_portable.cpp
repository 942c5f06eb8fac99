// A processor with no wider way to mix: every frame goes the one-frame way.
#include "machine/gf1/gf1_mix.h"

namespace machine {

std::size_t gf1_output_samples(const std::int64_t*, std::int16_t*, std::size_t) { return 0; }

unsigned gf1_mix_frames(const std::int8_t*, std::uint32_t&, std::uint32_t, std::int64_t*, unsigned, std::int32_t,
                        std::int32_t)
{
    return 0;
}

}  // namespace machine
