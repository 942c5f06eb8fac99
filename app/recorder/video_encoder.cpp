#include "app/recorder/video_encoder.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "app/error.h"
#include "app/view/hud.h"

namespace app {

namespace {

// x264: the rotozoomer turns the picture every refresh and interleaves two
// pictures in a checkerboard, so hardly anything is predictable from the
// frame before and every frame costs nearly what a key frame does. At
// 640 x 400 "veryfast" with rate factor 8 keeps the picture close to its
// format's ceiling: against "superfast" at rate factor 8 it made the run
// 18% smaller (230 MB against 279 MB) at about the same similarity to the
// exact frames, for about 16% more processor time. Each segment's encoder
// runs on one thread.
constexpr const char* X264_PRESET = "veryfast";
// Rows the picture is scaled and converted in at a time, so that no whole
// RGB frame is ever held.
constexpr int BAND_ROWS = 16;
// ZMBV: motion search of one pixel and zlib level 6, as measured for size
// against speed on the rotozoomer's near-noise texture.
constexpr int ZMBV_RANGE = 1;
constexpr int ZMBV_LEVEL = 6;

// x264 rounds every large buffer up to whole 2 MB huge pages and asks the
// kernel to back it with them, so a frame's unused tail stays resident. The
// encoder's output does not depend on the page size; the memory does.
void keep_small_pages()
{
#ifdef __linux__
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
#endif
}

std::string av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void check(int code, const char* what)
{
    if (code < 0) {
        throw Failure(std::string(what) + ": " + av_error_text(code));
    }
}

bool whole_factors(Size size)
{
    return size.width % SCREEN_W == 0 && size.height % SCREEN_H == 0;
}

// Limited-range BT.709 of one 8-bit colour, as tagged on the stream.
struct Yuv {
    std::uint8_t y, u, v;
};
Yuv bt709(int r, int g, int b)
{
    constexpr double KR = 0.2126, KB = 0.0722, KG = 1 - KR - KB;
    double luma = KR * r + KG * g + KB * b;  // 0 .. 255
    auto clamp = [](double x) { return static_cast<std::uint8_t>(std::clamp<long>(std::lround(x), 0, 255)); };
    return {clamp(16 + luma * 219 / 255), clamp(128 + (b - luma) / (2 * (1 - KB)) * 224 / 255),
            clamp(128 + (r - luma) / (2 * (1 - KR)) * 224 / 255)};
}

} // namespace

AVRational stream_pixel_aspect(Size size)
{
    if (!whole_factors(size)) {
        return AVRational{1, 1};
    }
    // The picture, W x H pixels wide and high, shows 4 wide to 3 high.
    int num = 4 * size.height;
    int den = 3 * size.width;
    int g = std::gcd(num, den);
    return AVRational{num / g, den / g};
}

VideoEncoder::VideoEncoder(const EncoderSetup& setup) : setup_(setup)
{
    const AVCodec* codec = nullptr;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    switch (setup.container) {
    case VideoContainer::mp4:
        codec = avcodec_find_encoder_by_name("libx264");
        if (codec == nullptr) {
            throw Failure("this FFmpeg has no H.264 encoder (libx264)");
        }
        format = AV_PIX_FMT_YUV420P;
        if (setup.panel_width == 0 && whole_factors(setup.size)) {
            factor_x_ = setup.size.width / SCREEN_W;
            factor_y_ = setup.size.height / SCREEN_H;
            pixels_ = factor_x_ % 2 == 0 && factor_y_ % 2 == 0 ? Pixels::yuv_blocks : Pixels::yuv_scaled;
        } else {
            pixels_ = Pixels::yuv_scaled;
        }
        break;
    case VideoContainer::avi:
        if (setup.panel_width > 0) {
            throw Failure("a panel beside the picture needs .mp4 or .mkv");
        }
        codec = avcodec_find_encoder(AV_CODEC_ID_ZMBV);
        if (codec == nullptr) {
            throw Failure("this FFmpeg has no ZMBV encoder");
        }
        format = AV_PIX_FMT_PAL8;
        pixels_ = Pixels::indexed;
        break;
    case VideoContainer::mkv:
        if (setup.size == Size{SCREEN_W, SCREEN_H} && setup.panel_width == 0) {
            // PNG palette frames with the encoder's default of no row
            // filter: on the indexed picture every filter made the file
            // 7% (sub) to 110% (up) larger, and zlib level 9 saved 0.1%
            // at 2.6 times the time.
            codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
            format = AV_PIX_FMT_PAL8;
            pixels_ = Pixels::indexed;
        } else {
            codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
            format = AV_PIX_FMT_0RGB32;
            pixels_ = Pixels::xrgb_scaled;
        }
        if (codec == nullptr) {
            throw Failure("this FFmpeg has no PNG or FFV1 encoder");
        }
        break;
    }
    if (pixels_ == Pixels::indexed && setup.size != Size{SCREEN_W, SCREEN_H}) {
        throw Failure("the indexed picture is kept at 320x200");
    }

    codec_ = avcodec_alloc_context3(codec);
    if (codec_ == nullptr) {
        throw Failure("out of memory");
    }
    AVCodecContext* c = codec_;
    c->width = setup.size.width;
    c->height = setup.size.height;
    c->pix_fmt = format;
    c->time_base = setup.time_base;
    c->framerate = av_inv_q(setup.time_base);
    c->sample_aspect_ratio = pixels_ == Pixels::xrgb_scaled || setup.panel_width > 0
                                 ? AVRational{1, 1}
                                 : stream_pixel_aspect(setup.size);
    c->thread_count = 1;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    // Every container here keeps the codec's set-up in its header (MP4's
    // avcC); the segments' encoders all make the same one.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int segment = static_cast<int>(std::max(1u, setup.segment_frames));
    switch (setup.container) {
    case VideoContainer::mp4:
        c->gop_size = std::max(segment, 140);
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
        av_opt_set(c->priv_data, "preset", X264_PRESET, 0);
        av_opt_set(c->priv_data, "crf", std::to_string(setup.quality).c_str(), 0);
        // No B-frames: on this picture they save nothing (0.1% larger
        // without) and each one keeps another frame in the encoder. No
        // macroblock tree either: it needs frames looked ahead (about 90 MB
        // more with ten workers) and only moves bits between frames.
        c->max_b_frames = 0;
        av_opt_set_int(c->priv_data, "mbtree", 0, 0);
        keep_small_pages();
        break;
    case VideoContainer::avi:
        c->flags &= ~AV_CODEC_FLAG_GLOBAL_HEADER;
        c->keyint_min = segment;  // one key frame, the segment's first
        c->gop_size = segment;
        c->me_range = ZMBV_RANGE;
        c->compression_level = ZMBV_LEVEL;
        break;
    case VideoContainer::mkv:
        if (pixels_ == Pixels::xrgb_scaled) {
            c->level = 3;
            av_opt_set_int(c->priv_data, "slicecrc", 1, 0);
            av_opt_set_int(c->priv_data, "coder", 1, 0);
        }
        break;
    }
    int result = avcodec_open2(c, codec, nullptr);
    if (result < 0) {
        avcodec_free_context(&codec_);
        check(result, "cannot start the video encoder");
    }

    frame_ = av_frame_alloc();
    if (frame_ == nullptr) {
        throw Failure("out of memory");
    }
    frame_->format = format;
    frame_->width = c->width;
    frame_->height = c->height;
    check(av_frame_get_buffer(frame_, 0), "out of memory");

    if (pixels_ == Pixels::yuv_scaled || pixels_ == Pixels::xrgb_scaled) {
        if (factor_x_ == 0) {
            scaler_ = std::make_unique<Scaler>(Size{setup.size.width - setup.panel_width, setup.size.height});
        }
        band_.resize(static_cast<std::size_t>(setup.size.width) * BAND_ROWS * 3);
    }
    if (pixels_ == Pixels::yuv_scaled) {
        sws_ = sws_getContext(c->width, c->height, AV_PIX_FMT_RGB24, c->width, c->height, AV_PIX_FMT_YUV420P,
                              SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (sws_ == nullptr) {
            throw Failure("cannot set up the colour conversion");
        }
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(sws_, sws_getCoefficients(SWS_CS_DEFAULT), 1, coefficients, 0, 0, 1 << 16,
                                 1 << 16);
    }
}

VideoEncoder::~VideoEncoder()
{
    sws_freeContext(sws_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
}

void VideoEncoder::rgb_rows(int first, int count, std::uint8_t* out, int stride) const
{
    if (factor_x_ == 0) {
        scaler_->rows_to_rgb(first, count, out, stride);
        return;
    }
    std::array<std::uint8_t, 768> rgb = current_->palette();
    for (int row = 0; row < count; ++row) {
        const std::uint8_t* source = current_->pixels.data() + static_cast<std::size_t>((first + row) / factor_y_) * SCREEN_W;
        std::uint8_t* p = out + static_cast<std::ptrdiff_t>(row) * stride;
        for (int x = 0; x < SCREEN_W; ++x) {
            const std::uint8_t* colour = &rgb[source[x] * 3u];
            for (int k = 0; k < factor_x_; ++k) {
                *p++ = colour[0];
                *p++ = colour[1];
                *p++ = colour[2];
            }
        }
    }
}

void VideoEncoder::fill_yuv_blocks(const Picture& picture)
{
    std::array<std::uint8_t, 768> rgb = picture.palette();
    std::array<std::uint8_t, 256> ys{}, us{}, vs{};
    for (int i = 0; i < 256; ++i) {
        Yuv c = bt709(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
        ys[i] = c.y;
        us[i] = c.u;
        vs[i] = c.v;
    }
    // Each VGA pixel is a factor_x_ x factor_y_ block; with even factors
    // every 2 x 2 colour sample lies inside one of them.
    const int fx = factor_x_, fy = factor_y_;
    for (int y = 0; y < setup_.size.height; ++y) {
        const std::uint8_t* source = picture.pixels.data() + static_cast<std::size_t>(y / fy) * SCREEN_W;
        std::uint8_t* out = frame_->data[0] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[0];
        if (y % fy != 0) {
            std::memcpy(out, out - frame_->linesize[0], static_cast<std::size_t>(setup_.size.width));
            continue;
        }
        for (int x = 0; x < SCREEN_W; ++x) {
            std::memset(out + x * fx, ys[source[x]], static_cast<std::size_t>(fx));
        }
    }
    const int cx = fx / 2, cy = fy / 2;
    for (int plane = 1; plane <= 2; ++plane) {
        const std::array<std::uint8_t, 256>& table = plane == 1 ? us : vs;
        for (int y = 0; y < setup_.size.height / 2; ++y) {
            const std::uint8_t* source = picture.pixels.data() + static_cast<std::size_t>(y / cy) * SCREEN_W;
            std::uint8_t* out = frame_->data[plane] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[plane];
            if (y % cy != 0) {
                std::memcpy(out, out - frame_->linesize[plane], static_cast<std::size_t>(setup_.size.width / 2));
                continue;
            }
            for (int x = 0; x < SCREEN_W; ++x) {
                std::memset(out + x * cx, table[source[x]], static_cast<std::size_t>(cx));
            }
        }
    }
}

void VideoEncoder::fill(const Picture& picture)
{
    check(av_frame_make_writable(frame_), "out of memory");
    current_ = &picture;
    switch (pixels_) {
    case Pixels::indexed: {
        for (int y = 0; y < SCREEN_H; ++y) {
            std::memcpy(frame_->data[0] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[0],
                        picture.pixels.data() + static_cast<std::size_t>(y) * SCREEN_W, SCREEN_W);
        }
        std::array<std::uint8_t, 768> rgb = picture.palette();
        auto* palette = reinterpret_cast<std::uint32_t*>(frame_->data[1]);
        for (int i = 0; i < 256; ++i) {
            palette[i] = 0xFF000000u | static_cast<std::uint32_t>(rgb[i * 3]) << 16 |
                         static_cast<std::uint32_t>(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
        }
        break;
    }
    case Pixels::yuv_blocks:
        fill_yuv_blocks(picture);
        break;
    case Pixels::yuv_scaled: {
        if (scaler_) {
            scaler_->prepare(picture);
        }
        const int stride = setup_.size.width * 3;
        for (int y = 0; y < setup_.size.height; y += BAND_ROWS) {
            int rows = std::min(BAND_ROWS, setup_.size.height - y);
            rgb_rows(y, rows, band_.data(), stride);
            panel_rows(y, rows, band_.data(), stride);
            const std::uint8_t* source[1] = {band_.data()};
            const int source_stride[1] = {stride};
            sws_scale(sws_, source, source_stride, y, rows, frame_->data, frame_->linesize);
        }
        break;
    }
    case Pixels::xrgb_scaled:
        scaler_->prepare(picture);
        scaler_->rows_to_xrgb(0, setup_.size.height, reinterpret_cast<std::uint32_t*>(frame_->data[0]),
                              frame_->linesize[0] / 4);
        if (setup_.panel_width > 0) {
            const int left = setup_.size.width - setup_.panel_width;
            for (int y = 0; y < setup_.size.height; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(frame_->data[0] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[0]);
                std::copy_n(&panel_[static_cast<std::size_t>(y) * setup_.panel_width], setup_.panel_width, row + left);
            }
        }
        break;
    }
    current_ = nullptr;
}

void VideoEncoder::drain(std::vector<PacketPtr>& out)
{
    for (;;) {
        PacketPtr packet(av_packet_alloc());
        if (!packet) {
            throw Failure("out of memory");
        }
        int result = avcodec_receive_packet(codec_, packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return;
        }
        check(result, "encoding failed");
        out.push_back(std::move(packet));
    }
}

void VideoEncoder::panel_rows(int first, int count, std::uint8_t* out, int stride) const
{
    const int width = setup_.panel_width;
    const int left = setup_.size.width - width;
    for (int row = 0; row < count && width > 0; ++row) {
        std::uint8_t* p = out + static_cast<std::ptrdiff_t>(row) * stride + left * 3;
        const std::uint32_t* in = &panel_[static_cast<std::size_t>(first + row) * width];
        for (int x = 0; x < width; ++x) {
            *p++ = static_cast<std::uint8_t>(in[x] >> 16);
            *p++ = static_cast<std::uint8_t>(in[x] >> 8);
            *p++ = static_cast<std::uint8_t>(in[x]);
        }
    }
}

void VideoEncoder::encode(const Picture& picture, std::int64_t pts, std::vector<PacketPtr>& out,
                          const std::vector<std::uint32_t>* panel)
{
    if (setup_.panel_width > 0) {
        // The panel at the frame's height; black when a frame has none.
        panel_.assign(static_cast<std::size_t>(setup_.panel_width) * setup_.size.height, 0);
        if (panel != nullptr && !panel->empty()) {
            scale_pixels(panel->data(), setup_.panel_source, setup_.panel_width, setup_.size.height, panel_.data(),
                         setup_.panel_width);
        }
    }
    fill(picture);
    frame_->pts = pts;
    check(avcodec_send_frame(codec_, frame_), "encoding failed");
    drain(out);
}

void VideoEncoder::flush(std::vector<PacketPtr>& out)
{
    check(avcodec_send_frame(codec_, nullptr), "encoding failed");
    drain(out);
}

} // namespace app
