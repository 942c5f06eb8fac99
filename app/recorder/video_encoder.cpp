/*
 * Turns palette pictures into packets of one video stream through an FFmpeg encoder. The
 * constructor picks codec and pixel path from the container's row and the frame size, then opens
 * the codec, allocates one frame and sets up the scaling, in that order since each step reads what
 * the last one set. encode fills that frame, sends it and collects whatever packets are ready;
 * flush must come last, to get out those the codec still holds. The frame and the panel buffer are
 * reused from picture to picture.
 */
#include "app/recorder/video_encoder.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "app/error.h"
#include "app/os/process.h"
#include "app/view/hud.h"

namespace app {

namespace {

// Rows the picture is scaled and converted in at a time, so that no whole
// RGB frame is ever held.
constexpr int BAND_ROWS = 16;
std::string av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg reports errors as negative codes; zero and positive results pass.
void check(int code, const char* what)
{
    if (code < 0) {
        throw Failure(std::string(what) + ": " + av_error_text(code));
    }
}

// True when each VGA pixel becomes a block of whole size: 1280x1000 gives 4 x 5, while 640x480
// fails because 480 is not a multiple of 200.
bool whole_factors(Size size) { return size.width % SCREEN_W == 0 && size.height % SCREEN_H == 0; }

// Limited-range BT.709 of one 8-bit colour, as tagged on the stream.
struct Yuv {
    std::uint8_t y, u, v;
};
// Luma runs from 16 to 235 and the colour parts from 16 to 240, with 128 as no colour. White gives
// 235, 128, 128 and pure red 63, 102, 240.
Yuv bt709(int r, int g, int b)
{
    constexpr double KR = 0.2126, KB = 0.0722, KG = 1 - KR - KB;
    double luma = KR * r + KG * g + KB * b;  // 0 .. 255
    auto clamp = [](double x) { return static_cast<std::uint8_t>(std::clamp<long>(std::lround(x), 0, 255)); };
    return {clamp(16 + luma * 219 / 255), clamp(128 + (b - luma) / (2 * (1 - KB)) * 224 / 255),
            clamp(128 + (r - luma) / (2 * (1 - KR)) * 224 / 255)};
}

}  // namespace

// The shape of one pixel that makes the whole frame 4:3. For 640x400 this is 1600:1920, reduced to
// 5:6, so pixels are taller than wide; 1280x1000 gives 25:24. Sizes without whole factors have
// square pixels.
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

namespace {

// What a codec's frames are made of, and the encoder that codes them.
struct CodecEntry {
    VideoCodec codec;
    const char* encoder;  // the library's name of the encoder
    AVPixelFormat format;
};
// The pixel format decides in `choose` how pictures are converted, so a new entry needs a format
// that both its encoder and that switch handle.
constexpr CodecEntry CODECS[] = {
    {VideoCodec::h264, "libx264", AV_PIX_FMT_YUV420P},
    {VideoCodec::zmbv, "zmbv", AV_PIX_FMT_PAL8},
    {VideoCodec::png, "png", AV_PIX_FMT_PAL8},
    {VideoCodec::ffv1, "ffv1", AV_PIX_FMT_0RGB32},
};

const CodecEntry& codec_entry(VideoCodec codec)
{
    for (const CodecEntry& entry : CODECS) {
        if (entry.codec == codec) {
            return entry;
        }
    }
    throw Failure("the recorder has no encoder for this codec");
}

}  // namespace

// The codec of the container's row for this frame size, and how the
// picture becomes its frames.
struct VideoEncoder::Choice {
    const CodecEntry* entry;
    const char* options;
    Pixels pixels;
    int factor_x, factor_y;  // whole factors, or 0 for the scaler
};

// Settles everything that depends on row and size before any FFmpeg object exists, and throws for
// combinations the row or the pixel format does not take.
VideoEncoder::Choice VideoEncoder::choose() const
{
    const VideoContainerRow& row = *setup_.row;
    if (setup_.panel_width > 0 && !row.sync_view) {
        throw Failure(std::string("a panel beside the picture does not go in ") + row.extension);
    }
    // Only the row's own size without a panel gets its first codec; any other frame gets the codec
    // and options for resized video.
    const bool own = setup_.size == row.default_size && setup_.panel_width == 0;
    // A panel forces square pixels, since one pixel aspect holds for the whole frame and the panel
    // must not be stretched with the picture.
    const PixelAspect aspect = setup_.panel_width > 0 ? PixelAspect::square
                               : own                  ? PixelAspect::vga
                                                      : row.resized_aspect;
    Choice choice{&codec_entry(own ? row.codec : row.resized_codec),
                  own ? row.codec_options : row.resized_codec_options, Pixels::indexed, 0, 0};
    // Factors stay 0 unless the frame holds VGA pixels in whole blocks, and 0 is what later
    // selects the scaler.
    if (aspect == PixelAspect::vga && whole_factors(setup_.size)) {
        choice.factor_x = setup_.size.width / SCREEN_W;
        choice.factor_y = setup_.size.height / SCREEN_H;
    }
    switch (choice.entry->format) {
    case AV_PIX_FMT_PAL8:
        // The indexed path copies rows of the picture one to one, so a frame of another size would
        // not match it.
        if (setup_.size != Size{SCREEN_W, SCREEN_H}) {
            throw Failure("the indexed picture is kept at 320x200");
        }
        break;
    case AV_PIX_FMT_YUV420P:
        // Even whole factors put each 2 x 2 colour sample inside one VGA pixel.
        choice.pixels = choice.factor_x > 0 && choice.factor_x % 2 == 0 && choice.factor_y % 2 == 0
                            ? Pixels::yuv_blocks
                            : Pixels::yuv_scaled;
        break;
    default:  // RGB frames always come from the scaler
        choice.pixels = Pixels::xrgb_scaled;
        // Clearing the factors also makes open_codec mark the pixels as square, which is how the
        // scaler draws them.
        choice.factor_x = choice.factor_y = 0;
        break;
    }
    return choice;
}

VideoEncoder::VideoEncoder(const EncoderSetup& setup) : setup_(setup)
{
    const Choice choice = choose();
    // Set before open_codec, which reads them for the pixel aspect.
    pixels_ = choice.pixels;
    factor_x_ = choice.factor_x;
    factor_y_ = choice.factor_y;
    open_codec(choice);
    allocate_frame();
    set_up_conversion();
}

void VideoEncoder::open_codec(const Choice& choice)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(choice.entry->encoder);
    if (codec == nullptr) {
        throw Failure(std::string("this FFmpeg has no ") + choice.entry->encoder + " encoder");
    }
    codec_ = avcodec_alloc_context3(codec);
    if (codec_ == nullptr) {
        throw Failure("out of memory");
    }
    AVCodecContext* c = codec_;
    c->width = setup_.size.width;
    c->height = setup_.size.height;
    c->pix_fmt = choice.entry->format;
    c->time_base = setup_.time_base;
    // The rate is the time base turned over, 1/60 becoming 60/1, so the time base must be the
    // length of one frame.
    c->framerate = av_inv_q(setup_.time_base);
    // VGA pixels show the picture at 4:3 through the stream's pixel aspect.
    c->sample_aspect_ratio =
        pixels_ == Pixels::indexed || factor_x_ > 0 ? stream_pixel_aspect(setup_.size) : AVRational{1, 1};
    c->thread_count = 1;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (setup_.global_header) {
        // The segments' encoders all make the same set-up.
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    set_codec_options(choice);
    int result = avcodec_open2(c, codec, nullptr);
    if (result < 0) {
        // Freed before the throw, because the destructor does not run for an object whose
        // constructor fails.
        avcodec_free_context(&codec_);
        check(result, "cannot start the video encoder");
    }
}

// The row's options, and what follows from the segments and the quality.
void VideoEncoder::set_codec_options(const Choice& choice)
{
    AVCodecContext* c = codec_;
    // A segment length of 0 counts as 1, so the intervals below are at least one frame.
    const int segment = static_cast<int>(std::max(1u, setup_.segment_frames));
    switch (choice.entry->codec) {
    case VideoCodec::h264:
        // At least the segment's length, so that the interval alone forces no second key frame
        // inside it: 100 frames give 140, and 300 give 300.
        c->gop_size = std::max(segment, 140);
        // These tags must agree with bt709 and the swscale set-up, or players would show shifted
        // colours.
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
        av_opt_set(c->priv_data, "crf", std::to_string(setup_.quality).c_str(), 0);
        // x264 rounds every large buffer up to whole 2 MB huge pages and
        // asks the kernel to back it with them, so a frame's unused tail
        // stays resident.
        os::keep_small_pages();
        break;
    case VideoCodec::zmbv:
        c->keyint_min = segment;  // one key frame, the segment's first
        c->gop_size = segment;
        break;
    case VideoCodec::png:
    case VideoCodec::ffv1:
        break;
    }
    AVDictionary* options = nullptr;
    check(av_dict_parse_string(&options, choice.options, "=", ":", 0), "bad codec options");
    // Searching the children reaches the encoder's private options too. Entries that nothing
    // recognised are left in the dictionary, so the first one left names an unknown option.
    int result = av_opt_set_dict2(c, &options, AV_OPT_SEARCH_CHILDREN);
    const AVDictionaryEntry* unknown = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    // Copied before the dictionary, which owns the key, is freed. Both throws wait until after
    // that, so neither leaks it.
    std::string name = unknown != nullptr ? unknown->key : "";
    av_dict_free(&options);
    check(result, "bad codec options");
    if (!name.empty()) {
        throw Failure(std::string(choice.entry->encoder) + " has no option " + name);
    }
}

void VideoEncoder::allocate_frame()
{
    frame_ = av_frame_alloc();
    if (frame_ == nullptr) {
        throw Failure("out of memory");
    }
    frame_->format = codec_->pix_fmt;
    frame_->width = codec_->width;
    frame_->height = codec_->height;
    // The library picks the alignment, so a row may take more bytes than its pixels; code that
    // fills the frame has to step by linesize.
    check(av_frame_get_buffer(frame_, 0), "out of memory");
}

// The scaler for a picture that is not a whole number of VGA pixels, and
// the conversion of RGB rows to YUV.
void VideoEncoder::set_up_conversion()
{
    const Size size = setup_.size;
    // With whole factors rgb_rows repeats pixels itself and no scaler is made. The scaler covers
    // only the picture's part, left of the panel.
    if ((pixels_ == Pixels::yuv_scaled || pixels_ == Pixels::xrgb_scaled) && factor_x_ == 0) {
        scaler_ = std::make_unique<Scaler>(Size{size.width - setup_.panel_width, size.height});
    }
    if (pixels_ != Pixels::yuv_scaled) {
        return;
    }
    // One band of packed RGB: 640 pixels wide takes 640 * 16 * 3 = 30720 bytes.
    band_.resize(static_cast<std::size_t>(size.width) * BAND_ROWS * 3);
    // The size stays the same, so swscale changes only the pixel format.
    sws_ = sws_getContext(size.width, size.height, AV_PIX_FMT_RGB24, size.width, size.height, AV_PIX_FMT_YUV420P,
                          SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (sws_ == nullptr) {
        throw Failure("cannot set up the colour conversion");
    }
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    // Full-range RGB in (1), limited-range BT.709 out (0), with brightness, contrast and
    // saturation left neutral; 1 << 16 is 1.0 in fixed point.
    sws_setColorspaceDetails(sws_, sws_getCoefficients(SWS_CS_DEFAULT), 1, coefficients, 0, 0, 1 << 16, 1 << 16);
}

VideoEncoder::~VideoEncoder()
{
    sws_freeContext(sws_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
}

// Writes `count` rows from frame row `first` as packed RGB, leaving the panel's columns to
// panel_rows. It works only inside fill, which has prepared the scaler or set current_.
void VideoEncoder::rgb_rows(int first, int count, std::uint8_t* out, int stride) const
{
    if (factor_x_ == 0) {
        scaler_->rows_to_rgb(first, count, out, stride);
        return;
    }
    std::array<std::uint8_t, 768> rgb = current_->palette();
    for (int row = 0; row < count; ++row) {
        // With a vertical factor of 5, frame rows 0 to 4 read VGA row 0 and row 5 reads VGA row 1.
        const std::uint8_t* source =
            current_->pixels.data() + static_cast<std::size_t>((first + row) / factor_y_) * SCREEN_W;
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
    // Converting the 256 palette colours once turns each pixel into a table lookup.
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
        // Only the first row of a block is built; the others copy the row above. Row 0 is such a
        // first row, so the copy does not reach before the plane.
        if (y % fy != 0) {
            std::memcpy(out, out - frame_->linesize[0], static_cast<std::size_t>(setup_.size.width));
            continue;
        }
        for (int x = 0; x < SCREEN_W; ++x) {
            std::memset(out + x * fx, ys[source[x]], static_cast<std::size_t>(fx));
        }
    }
    // The colour planes have half the size each way: a 4 x 4 block in luma is 2 x 2 here. The
    // factors must be even, or the halves would not cover the plane.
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
    // The encoder may still hold a reference to the last frame's data, which must not change under
    // it; this gives the frame a buffer of its own where needed.
    check(av_frame_make_writable(frame_), "out of memory");
    current_ = &picture;
    switch (pixels_) {
    case Pixels::indexed: {
        for (int y = 0; y < SCREEN_H; ++y) {
            std::memcpy(frame_->data[0] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[0],
                        picture.pixels.data() + static_cast<std::size_t>(y) * SCREEN_W, SCREEN_W);
        }
        std::array<std::uint8_t, 768> rgb = picture.palette();
        // A PAL8 frame keeps its palette in the second plane as 32-bit ARGB. Red 255, green 128,
        // blue 0 becomes 0xFFFF8000, with the top byte making it opaque.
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
        // The last band may be short: 1000 rows make 62 bands of 16 and one of 8. Bands start on
        // even rows, so the two rows that share colour samples stay together.
        for (int y = 0; y < setup_.size.height; y += BAND_ROWS) {
            int rows = std::min(BAND_ROWS, setup_.size.height - y);
            rgb_rows(y, rows, band_.data(), stride);
            panel_rows(y, rows, band_.data(), stride);
            const std::uint8_t* source[1] = {band_.data()};
            const int source_stride[1] = {stride};
            // swscale takes the bands as slices of one picture, in order from the top, and uses
            // `y` to place each in the frame.
            sws_scale(sws_, source, source_stride, y, rows, frame_->data, frame_->linesize);
        }
        break;
    }
    case Pixels::xrgb_scaled:
        scaler_->prepare(picture);
        // The stride here counts 32-bit pixels, not bytes, hence the division by 4.
        scaler_->rows_to_xrgb(0, setup_.size.height, reinterpret_cast<std::uint32_t*>(frame_->data[0]),
                              frame_->linesize[0] / 4);
        if (setup_.panel_width > 0) {
            const int left = setup_.size.width - setup_.panel_width;
            for (int y = 0; y < setup_.size.height; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(frame_->data[0] +
                                                             static_cast<std::ptrdiff_t>(y) * frame_->linesize[0]);
                std::copy_n(&panel_[static_cast<std::size_t>(y) * setup_.panel_width], setup_.panel_width, row + left);
            }
        }
        break;
    }
    // The picture belongs to the caller and may be gone after this call, so no pointer to it is
    // kept.
    current_ = nullptr;
}

// Appends each packet that is ready. EAGAIN means the codec wants more frames first, and EOF that
// a flush has emptied it; both are normal ends. One frame may therefore yield no packet, and a
// later one several.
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

// Adds the panel's part of a band to the right of the picture, turning each 0xRRGGBB pixel into
// three bytes: 0x112233 becomes 11 22 33. Without a panel the loop does not run.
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

// `pts` counts in units of the set-up's time base. The panel is scaled before fill, which copies
// from panel_; when given, it must hold as many pixels as panel_source says.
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

// A null frame tells the codec that the input is over. It then gives up its delayed packets and
// accepts no further frames, so encode must not follow.
void VideoEncoder::flush(std::vector<PacketPtr>& out)
{
    check(avcodec_send_frame(codec_, nullptr), "encoding failed");
    drain(out);
}

}  // namespace app
