// The card's output as a 16-bit stereo WAV file at the card's own rate:
// the canonical 44-byte header, then the samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "app/audio.h"

namespace app {

class WavWriter final : public AudioSink {
public:
    // `file` is where the data goes (an OutputFile's temporary name);
    // `shown` is the name used in messages.
    WavWriter(std::filesystem::path file, std::filesystem::path shown);
    ~WavWriter() override;

    void start(unsigned rate) override;
    void write(const std::int16_t* frames, std::size_t count) override;
    // Completes the file. Throws Failure.
    void finish();

private:
    void put(const std::uint8_t* bytes, std::size_t count);
    void flush();

    std::filesystem::path file_;
    std::filesystem::path shown_;
    int fd_ = -1;
    unsigned rate_ = 0;
    std::uint64_t data_bytes_ = 0;
    std::vector<std::uint8_t> buffer_;
};

} // namespace app
