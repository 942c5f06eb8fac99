// The card's output as a 16-bit stereo WAV file at the card's own rate: the
// canonical 44-byte header, then the samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/run/audio.h"

namespace app {

class OutputFile;

class WavWriter final : public AudioSink {
public:
    // Writes to `file` (created), which must outlive the writer. An output
    // that cannot go back gets the header with the lengths unknown, as
    // streamed WAV has them.
    explicit WavWriter(OutputFile& file);
    ~WavWriter() override;

    void start(unsigned rate) override;
    void write(const std::int16_t* frames, std::size_t count) override;
    // Completes the file. Throws Failure.
    void finish();

private:
    void flush();

    OutputFile& file_;
    bool started_ = false;
    unsigned rate_ = 0;
    std::uint64_t data_bytes_ = 0;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace app
