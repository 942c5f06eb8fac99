// The click copy of a module: every sample one short click, then silence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dos_audio {

// The click: CLICK_BYTES bytes of each sample at CLICK_LEVEL above
// silence; long enough that a voice stepping several bytes a frame still
// plays some of it.
inline constexpr std::size_t CLICK_BYTES = 16;
inline constexpr std::uint8_t CLICK_LEVEL = 96;

// Where a sample's click begins. From the second byte, a looping voice that
// blends toward the byte after its loop (the next sample's first byte)
// stays silent there; from the first byte, such a voice clicks at every
// wrap of a loop that ends where its sample does.
enum class ClickAt { second_byte, first_byte };

// Rewrites the sample data of a module image in place; false with a reason
// when the image is not one it can read.
bool make_click_module(std::vector<std::uint8_t>& module, std::string& error, ClickAt place = ClickAt::second_byte);

}  // namespace dos_audio
