// One segment's video encoder: takes the indexed pictures of a run of
// frames, turns them into the codec's pixels and encodes them, starting
// with a key frame. Each one runs on one thread; the video writer owns
// several at a time and joins their packets in order.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

struct SwsContext;

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/recorder/video_writer.h"
#include "app/run/picture.h"
#include "app/view/scaler.h"

namespace app {

struct EncoderSetup {
    const VideoContainerRow* row = nullptr;
    Size size;
    AVRational time_base{1, 1};  // one frame
    int quality = DEFAULT_QUALITY;
    unsigned segment_frames = 0;
    int panel_width = 0;  // see VideoSettings
    Size panel_source;
    // The file format keeps the codec's set-up in its header (MP4's avcC)
    // rather than in the stream.
    bool global_header = false;
};

// The pixel aspect the stream carries: with whole factors per axis the
// picture fills the frame and the pixels take the 4:3 shape; otherwise the
// scaler fits a 4:3 picture in square pixels.
AVRational stream_pixel_aspect(Size size);

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

class VideoEncoder {
public:
    // Throws Failure with a reason (the caller names the file).
    explicit VideoEncoder(const EncoderSetup& setup);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // The codec as opened, for the container's stream parameters.
    const AVCodecContext* context() const { return codec_; }

    // Encodes `picture` as frame `pts` (in frames) and appends the packets
    // that are ready, in the encoder's time base.
    // With a panel beside the picture, `panel` holds its pixels.
    void encode(const Picture& picture, std::int64_t pts, std::vector<PacketPtr>& out,
                const std::vector<std::uint32_t>* panel = nullptr);
    // Drains the encoder at the end of its segment.
    void flush(std::vector<PacketPtr>& out);

private:
    enum class Pixels {
        indexed,      // PAL8: the picture's own indices and palette
        yuv_blocks,   // 4:2:0 from a palette lookup, whole even factors
        yuv_scaled,   // RGB rows (blocks or the scaler), converted by swscale
        xrgb_scaled,  // 0RGB32 from the scaler
    };
    struct Choice;
    Choice choose() const;
    void open_codec(const Choice& choice);
    void set_codec_options(const Choice& choice);
    void allocate_frame();
    void set_up_conversion();

    void fill(const Picture& picture);
    // Copies the panel's columns into rows first .. first + count - 1 of
    // packed RGB `out` (`stride` bytes a row).
    void panel_rows(int first, int count, std::uint8_t* out, int stride) const;
    void fill_yuv_blocks(const Picture& picture);
    void rgb_rows(int first, int count, std::uint8_t* out, int stride) const;
    void drain(std::vector<PacketPtr>& out);

    EncoderSetup setup_;
    Pixels pixels_ = Pixels::indexed;
    int factor_x_ = 0, factor_y_ = 0;  // whole factors, or 0 for the scaler
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwsContext* sws_ = nullptr;
    std::unique_ptr<Scaler> scaler_;
    std::vector<std::uint8_t> band_;
    const Picture* current_ = nullptr;
    std::vector<std::uint32_t> panel_;  // the current frame's panel at the frame's height
};

}  // namespace app
