// The card's output as a WAV file, 16-bit stereo at the card's own rate.
#include <string>

#include "app/os/text.h"
#include "app/outputs/capture.h"
#include "app/outputs/output_file.h"
#include "app/outputs/wav_writer.h"

namespace app {

// Gives the const object external linkage and lets `take` store its address before the definition
// below.
extern const OutputKind WAV_OUTPUT;

namespace {

// Lends its WavWriter to the run as the sound sink and completes the file at the end.
// WavWriter::finish throws if the sink was never started, so a run without audio ends in a
// Failure.
class Wav final : public RunOutput {
public:
    explicit Wav(OutputFile& file) : writer_(file) {}
    AudioSink* sound() override { return &writer_; }
    void finish(const RunEnd&, const std::function<void()>&) override { writer_.finish(); }

private:
    WavWriter writer_;
};

std::string help() { return "Write the card's output to FILE.wav (16-bit stereo, native rate)"; }

void take(const std::string& value, const OutputWords&, CaptureOptions& options)
{
    options.outputs.push_back({&WAV_OUTPUT, os::utf8_path(value)});
}

}  // namespace

const OutputKind WAV_OUTPUT{
    .option = "--wav",
    .value_name = "FILE",
    .help = help,
    .headless = true,
    .sound = true,
    .streams = true,
    .take = take,
    .open = open_with_file<Wav>,
};

}  // namespace app
