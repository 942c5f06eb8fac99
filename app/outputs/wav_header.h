// The canonical 44-byte header of a 16-bit stereo PCM WAV file at the
// card's own rate: the program's WAV output and the page's studio write
// the same.
#pragma once

#include <cstddef>
#include <cstdint>

namespace app {

inline constexpr std::size_t WAV_HEADER_BYTES = 44;
inline constexpr unsigned WAV_CHANNELS = 2;
inline constexpr unsigned WAV_BYTES_PER_SAMPLE = 2;

// RIFF, a 16-byte format chunk and the data chunk, little-endian, with the
// lengths given (all bits set: not known, as streamed WAV has them).
void wav_header(std::uint8_t* out, unsigned rate, std::uint32_t riff_bytes, std::uint32_t data_bytes);

}  // namespace app
