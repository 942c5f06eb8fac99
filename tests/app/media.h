// Readers for the files the host writes, so tests can look inside them:
// PNG (libpng), WAV (libsndfile), and video files (libavformat).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace media {

struct Png {
    int width = 0;
    int height = 0;
    int colour_type = -1;  // PNG_COLOR_TYPE_*
    int bit_depth = 0;
    std::vector<std::uint8_t> palette;  // 8-bit r, g, b per entry
    std::vector<std::uint8_t> pixels;   // indices or packed r, g, b
    std::string error;
};
Png read_png(const std::filesystem::path& file);

struct Wav {
    int rate = 0;
    int channels = 0;
    int format = 0;  // SF_FORMAT_*
    std::vector<std::int16_t> samples;
    std::string error;
};
Wav read_wav(const std::filesystem::path& file);

struct Stream {
    std::string codec;  // FFmpeg's codec name
    int width = 0, height = 0;
    int sample_rate = 0, channels = 0;
    int frame_rate_num = 0, frame_rate_den = 0;
    std::int64_t packets = 0;
    double seconds = 0;  // end of the last packet
    int time_base_num = 0, time_base_den = 1;
    int aspect_num = 0, aspect_den = 1;  // the pixel aspect the stream carries
    std::vector<std::int64_t> pts, dts;  // of each packet, in file order
};
struct Video {
    std::string container;
    std::vector<Stream> streams;
    std::string error;
};
Video read_video(const std::filesystem::path& file);

// Decodes video frames `wanted` (in decode order counted from 0) as packed
// 8-bit RGB, each width * height * 3 bytes.
std::vector<std::vector<std::uint8_t>> decode_frames(const std::filesystem::path& file, const std::vector<int>& wanted);

// Reads the video frames one after another, in the order they come out of
// the decoder, as packed 8-bit RGB.
class FrameReader {
public:
    explicit FrameReader(const std::filesystem::path& file);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // The next frame into `rgb`; false at the end (or when the file cannot
    // be read).
    bool next(std::vector<std::uint8_t>& rgb);
    int width() const { return width_; }
    int height() const { return height_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int width_ = 0, height_ = 0;
};

// Packed RGB of `width` x `height` shrunk by whole factors to `to_width` x
// `to_height`, each output pixel the rounded mean of its block.
std::vector<std::uint8_t> block_average(const std::vector<std::uint8_t>& rgb, int width, int height, int to_width,
                                        int to_height);

// The structural similarity of two packed RGB pictures of the same size:
// per colour component the mean over 8 x 8 windows placed every 4 pixels,
// the three components averaged (1 means identical).
double ssim_rgb(const std::uint8_t* a, const std::uint8_t* b, int width, int height);

// Decodes the first audio stream as interleaved 16-bit samples (for the
// lossless FLAC track) or, for float tracks, as samples scaled to 16 bits.
std::vector<std::int16_t> decode_audio(const std::filesystem::path& file);

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& file);

// The lines of a text, without their line breaks.
std::vector<std::string> lines(const std::string& text);

}  // namespace media
