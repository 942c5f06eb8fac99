/*
 * Lays out a WAV header field by field at fixed offsets, low byte first, whatever the machine's
 * own byte order.
 */
#include "app/outputs/wav_header.h"

#include <cstring>

namespace app {

namespace {

void put16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// 0x12345678 goes out as 78 56 34 12.
void put32(std::uint8_t* at, std::uint32_t value)
{
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

}  // namespace

// `out` must have room for all 44 bytes.
void wav_header(std::uint8_t* out, unsigned rate, std::uint32_t riff_bytes, std::uint32_t data_bytes)
{
    std::memcpy(out, "RIFF", 4);
    put32(out + 4, riff_bytes);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(out + 16, 16);
    put16(out + 20, 1);  // PCM
    put16(out + 22, WAV_CHANNELS);
    put32(out + 24, rate);
    // Bytes a second: 44100 frames would make 44100 * 2 * 2 = 176400.
    put32(out + 28, rate * WAV_CHANNELS * WAV_BYTES_PER_SAMPLE);
    put16(out + 32, WAV_CHANNELS * WAV_BYTES_PER_SAMPLE);
    put16(out + 34, 8 * WAV_BYTES_PER_SAMPLE);
    std::memcpy(out + 36, "data", 4);
    put32(out + 40, data_bytes);
}

}  // namespace app
