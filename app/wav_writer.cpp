#include "app/wav_writer.h"

#include <sndfile.h>

#include "app/error.h"
#include "app/output_file.h"

namespace app {

WavWriter::WavWriter(std::filesystem::path file, std::filesystem::path shown)
    : file_(std::move(file)), shown_(std::move(shown))
{
}

WavWriter::~WavWriter()
{
    if (handle_ != nullptr) {
        sf_close(static_cast<SNDFILE*>(handle_));
    }
}

void WavWriter::start(unsigned rate)
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open(file_.c_str(), SFM_WRITE, &info);
    if (sf == nullptr) {
        throw Failure(cannot_write(shown_, sf_strerror(nullptr)));
    }
    handle_ = sf;
}

void WavWriter::write(const std::int16_t* frames, std::size_t count)
{
    auto* sf = static_cast<SNDFILE*>(handle_);
    if (count == 0) {
        return;
    }
    sf_count_t written = sf_writef_short(sf, frames, static_cast<sf_count_t>(count));
    if (written != static_cast<sf_count_t>(count)) {
        throw Failure(cannot_write(shown_, sf_strerror(sf)));
    }
}

void WavWriter::finish()
{
    auto* sf = static_cast<SNDFILE*>(handle_);
    handle_ = nullptr;
    if (sf == nullptr) {
        throw Failure(cannot_write(shown_, "no audio was started"));
    }
    sf_write_sync(sf);
    int error = sf_error(sf);
    if (sf_close(sf) != 0 || error != SF_ERR_NO_ERROR) {
        throw Failure(cannot_write(shown_, "write failed"));
    }
}

} // namespace app
