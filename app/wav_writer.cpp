#include "app/wav_writer.h"

#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/error.h"
#include "app/output_file.h"

namespace app {

// An output that takes its bytes once, in order, behind libsndfile's
// virtual file. libsndfile goes back to the start at the end to put the
// lengths into the header; a stream cannot, so what it rewrites there is
// dropped, and the header sent first says "unknown" (FFFFFFFFh) in both
// lengths, as streamed WAV does.
struct WavWriter::Stream {
    OutputFile& file;
    sf_count_t position = 0;  // where libsndfile believes it writes
    sf_count_t sent = 0;      // bytes given to the output
    std::string fault;        // the first failed write's message

    explicit Stream(OutputFile& f) : file(f) {}

    static Stream& of(void* user) { return *static_cast<Stream*>(user); }

    static sf_count_t length(void* user) { return of(user).sent; }
    static sf_count_t seek(sf_count_t offset, int whence, void* user)
    {
        Stream& s = of(user);
        sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.position : s.sent;
        s.position = base + offset;
        return s.position;
    }
    static sf_count_t read(void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* user) { return of(user).position; }
    static sf_count_t write(const void* data, sf_count_t count, void* user)
    {
        Stream& s = of(user);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        sf_count_t skip = s.sent - s.position;  // already sent: cannot be rewritten
        if (skip < 0 || !s.fault.empty()) {
            return 0;  // a gap ahead of the stream: never asked for by a WAV writer
        }
        if (skip < count) {
            std::vector<std::uint8_t> out(bytes + skip, bytes + count);
            if (s.sent == 0) {
                mark_lengths_unknown(out);
            }
            try {
                s.file.write(out.data(), out.size());
            } catch (const Failure& e) {
                s.fault = e.what();
                return 0;
            }
            s.sent += count - skip;
        }
        s.position += count;
        return count;
    }

    // The RIFF length at byte 4 and the length of the "data" chunk, found by
    // walking the chunks of the first header.
    static void mark_lengths_unknown(std::vector<std::uint8_t>& header)
    {
        auto unknown = [&](std::size_t at) {
            if (at + 4 <= header.size()) {
                std::memset(header.data() + at, 0xFF, 4);
            }
        };
        if (header.size() < 12 || std::memcmp(header.data(), "RIFF", 4) != 0) {
            return;
        }
        unknown(4);
        std::size_t at = 12;
        while (at + 8 <= header.size()) {
            std::uint32_t size = header[at + 4] | header[at + 5] << 8 | header[at + 6] << 16 |
                                 static_cast<std::uint32_t>(header[at + 7]) << 24;
            if (std::memcmp(header.data() + at, "data", 4) == 0) {
                unknown(at + 4);
                return;
            }
            at += 8 + size + (size & 1);
        }
    }
};

WavWriter::WavWriter(OutputFile& file) : file_(file) {}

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
    SNDFILE* sf = nullptr;
    if (file_.seekable()) {
        sf = sf_open_fd(file_.descriptor(), SFM_WRITE, &info, SF_FALSE);
    } else {
        stream_ = std::make_unique<Stream>(file_);
        static SF_VIRTUAL_IO io{&Stream::length, &Stream::seek, &Stream::read, &Stream::write, &Stream::tell};
        sf = sf_open_virtual(&io, SFM_WRITE, &info, stream_.get());
    }
    if (sf == nullptr) {
        throw Failure(cannot_write(file_, stream_ && !stream_->fault.empty() ? stream_->fault : sf_strerror(nullptr)));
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
        if (stream_ && !stream_->fault.empty()) {
            throw Failure(stream_->fault);
        }
        throw Failure(cannot_write(file_, sf_strerror(sf)));
    }
}

void WavWriter::finish()
{
    auto* sf = static_cast<SNDFILE*>(handle_);
    handle_ = nullptr;
    if (sf == nullptr) {
        throw Failure(cannot_write(file_, "no audio was started"));
    }
    sf_write_sync(sf);
    int error = sf_error(sf);
    if (sf_close(sf) != 0 || error != SF_ERR_NO_ERROR) {
        throw Failure(cannot_write(file_, "write failed"));
    }
    if (stream_ && !stream_->fault.empty()) {
        throw Failure(stream_->fault);
    }
}

} // namespace app
