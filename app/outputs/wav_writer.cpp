/*
 * Gathers samples behind a WAV header in a buffer of 64 KB and passes it to the output file
 * whenever it fills. start must come first, then write as often as needed, then finish, without
 * which the last samples stay in the buffer. The header goes out with the first block; finish
 * overwrites it with the real lengths where the output can seek, while a stream keeps the unknown
 * ones.
 */
#include "app/outputs/wav_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "app/error.h"
#include "app/os/files.h"
#include "app/outputs/output_file.h"
#include "app/outputs/wav_header.h"

namespace app {

namespace {

constexpr unsigned CHANNELS = WAV_CHANNELS;
constexpr unsigned BYTES_PER_SAMPLE = WAV_BYTES_PER_SAMPLE;
constexpr std::size_t HEADER_BYTES = WAV_HEADER_BYTES;
// Data bytes kept before each write to the output.
constexpr std::size_t BUFFER_BYTES = 1 << 16;
// A streamed WAV file's lengths: not known when the header goes out.
constexpr std::uint32_t UNKNOWN_LENGTH = 0xFFFFFFFF;

void put16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

WavWriter::WavWriter(OutputFile& file) : file_(file) {}

WavWriter::~WavWriter() = default;

void WavWriter::flush()
{
    file_.write(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void WavWriter::start(unsigned rate)
{
    rate_ = rate;
    started_ = true;
    buffer_.reserve(BUFFER_BYTES);
    buffer_.resize(HEADER_BYTES);
    // The lengths of no data yet; a file gets them at the end.
    if (file_.seekable()) {
        // The RIFF length leaves out its own first 8 bytes, so an empty file has 44 - 8 = 36.
        wav_header(buffer_.data(), rate_, HEADER_BYTES - 8, 0);
    } else {
        wav_header(buffer_.data(), rate_, UNKNOWN_LENGTH, UNKNOWN_LENGTH);
    }
}

void WavWriter::write(const std::int16_t* frames, std::size_t count)
{
    const std::size_t samples = CHANNELS * count;
    for (std::size_t done = 0; done < samples;) {
        // As many samples as still fit: (65536 - 44) / 2 = 32746 behind the header, then 32768 a
        // block. A full buffer is flushed at once below, so n is at least 1 and the loop moves on.
        const std::size_t n = std::min(samples - done, (BUFFER_BYTES - buffer_.size()) / BYTES_PER_SAMPLE);
        const std::size_t at = buffer_.size();
        buffer_.resize(at + BYTES_PER_SAMPLE * n);
        std::uint8_t* out = buffer_.data() + at;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, frames + done, BYTES_PER_SAMPLE * n);  // already in the file's byte order
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                put16(out + BYTES_PER_SAMPLE * i, static_cast<std::uint16_t>(frames[done + i]));
            }
        }
        done += n;
        if (buffer_.size() >= BUFFER_BYTES) {
            flush();
        }
    }
    data_bytes_ += BYTES_PER_SAMPLE * samples;
}

void WavWriter::finish()
{
    if (!started_) {
        throw Failure(cannot_write(file_, "no audio was started"));
    }
    // Cleared first, so a second finish throws instead of writing again.
    started_ = false;
    flush();
    if (!file_.seekable()) {
        return;
    }
    // Keeps the RIFF length, data + 36, within 32 bits. A stream has returned by now and has no
    // such limit.
    if (data_bytes_ > UNKNOWN_LENGTH - HEADER_BYTES) {
        throw Failure(cannot_write(file_, "more sound than a WAV file holds"));
    }
    std::uint8_t top[HEADER_BYTES];
    const auto data = static_cast<std::uint32_t>(data_bytes_);
    wav_header(top, rate_, static_cast<std::uint32_t>(HEADER_BYTES - 8 + data), data);
    // Overwrites the header at offset 0, so the flush above must already have put the first block
    // there.
    if (const int error = os::write_at(file_.descriptor(), top, sizeof top, 0); error != 0) {
        throw Failure(cannot_write(file_, std::strerror(error)));
    }
}

}  // namespace app
