// The demo's music: the score, and the module built from it.
#pragma once

#include <cstdint>
#include <vector>

namespace gen {

// The complete S3M file.
std::vector<uint8_t> make_song();

}  // namespace gen
