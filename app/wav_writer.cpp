/*
 * Streams 16-bit stereo samples to a WAV file through a memory buffer, and writes the header twice
 * because the length is known only at the end. start() opens the file and buffers a header with a
 * data size of 0, write() appends samples and counts their bytes, and finish() goes back to put in
 * the real sizes. Without finish() the sizes stay 0 and buffered samples are lost, since the
 * destructor only closes the descriptor.
 */
#include "app/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/error.h"
#include "app/output_file.h"

namespace app {

namespace {

constexpr unsigned CHANNELS = 2;
constexpr unsigned BYTES_PER_SAMPLE = 2;
constexpr std::size_t HEADER_BYTES = 44;
// Data bytes kept before each write to the file.
constexpr std::size_t BUFFER_BYTES = 1 << 16;

void put16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// The bytes come out the same on any host: 0x12345678 is stored as 78 56 34 12.
void put32(std::uint8_t* at, std::uint32_t value)
{
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

// The canonical header of a PCM WAV file: RIFF, a 16-byte format chunk and
// the data chunk, little-endian sizes.
void header(std::uint8_t* out, unsigned rate, std::uint32_t data_bytes)
{
    std::memcpy(out, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so it is 36 plus the data.
    put32(out + 4, static_cast<std::uint32_t>(HEADER_BYTES - 8 + data_bytes));
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(out + 16, 16);
    put16(out + 20, 1);  // PCM
    put16(out + 22, CHANNELS);
    put32(out + 24, rate);
    put32(out + 28, rate * CHANNELS * BYTES_PER_SAMPLE);
    put16(out + 32, CHANNELS * BYTES_PER_SAMPLE);
    put16(out + 34, 8 * BYTES_PER_SAMPLE);
    std::memcpy(out + 36, "data", 4);
    put32(out + 40, data_bytes);
}

} // namespace

WavWriter::WavWriter(std::filesystem::path file, std::filesystem::path shown)
    : file_(std::move(file)), shown_(std::move(shown))
{
}

WavWriter::~WavWriter()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void WavWriter::put(const std::uint8_t* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = ::write(fd_, bytes, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A short write just moves on to the rest. Zero bytes written counts as a failure, or the
        // loop might never end.
        if (n <= 0) {
            throw Failure(cannot_write(shown_, n < 0 ? std::strerror(errno) : "nothing written"));
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
}

void WavWriter::flush()
{
    put(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void WavWriter::start(unsigned rate)
{
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        throw Failure(cannot_write(shown_, std::strerror(errno)));
    }
    rate_ = rate;
    buffer_.reserve(BUFFER_BYTES);
    buffer_.resize(HEADER_BYTES);
    header(buffer_.data(), rate_, 0);  // sizes filled in by finish()
}

void WavWriter::write(const std::int16_t* frames, std::size_t count)
{
    const std::size_t samples = CHANNELS * count;
    for (std::size_t done = 0; done < samples;) {
        // The buffer is below its limit here and its length stays even, so n is at least 1 and the
        // buffer fills exactly. After the 44 header bytes the first fill takes 65492 / 2 = 32746
        // samples.
        const std::size_t n = std::min(samples - done, (BUFFER_BYTES - buffer_.size()) / BYTES_PER_SAMPLE);
        const std::size_t at = buffer_.size();
        buffer_.resize(at + BYTES_PER_SAMPLE * n);
        std::uint8_t* out = buffer_.data() + at;
        for (std::size_t i = 0; i < n; ++i) {
            put16(out + BYTES_PER_SAMPLE * i, static_cast<std::uint16_t>(frames[done + i]));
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
    if (fd_ < 0) {
        throw Failure(cannot_write(shown_, "no audio was started"));
    }
    // Must come before the seek, or the remaining samples would land at the top of the file.
    flush();
    // Keeps the RIFF size, 36 + data_bytes_, within 32 bits; the 64-bit count makes the excess
    // visible.
    if (data_bytes_ > 0xFFFFFFFFu - HEADER_BYTES) {
        throw Failure(cannot_write(shown_, "more sound than a WAV file holds"));
    }
    std::uint8_t top[HEADER_BYTES];
    header(top, rate_, static_cast<std::uint32_t>(data_bytes_));
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
        throw Failure(cannot_write(shown_, std::strerror(errno)));
    }
    put(top, sizeof top);
    // On disk before the file takes its name.
    const bool synced = ::fsync(fd_) == 0;
    const int fd = fd_;
    // Given up before close(), so that the destructor does not close the descriptor again when
    // this throws.
    fd_ = -1;
    if (::close(fd) != 0 || !synced) {
        throw Failure(cannot_write(shown_, "write failed"));
    }
}

} // namespace app
