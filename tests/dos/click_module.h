// The click copy of a module: every sample one short click, then silence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dos_audio {

// The click: bytes 1 to CLICK_BYTES of each sample at CLICK_LEVEL above
// silence; long enough that a voice stepping several bytes a frame still
// plays some of it.
inline constexpr std::size_t CLICK_BYTES = 16;
inline constexpr std::uint8_t CLICK_LEVEL = 96;

// Rewrites the sample data of a module image in place; false with a reason
// when the image is not one it can read.
bool make_click_module(std::vector<std::uint8_t>& module, std::string& error);

} // namespace dos_audio
