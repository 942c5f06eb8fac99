/*
 * Encodes pictures and 16-bit stereo sound into one file: FFV1 and FLAC in Matroska for a name
 * ending in .mkv, otherwise H.264 and AAC in MP4. A picture is scaled in bands, gets the panel on
 * its right, is converted to the encoder's pixel format and encoded; sound passes through a FIFO
 * that cuts it into encoder frames, after resampling for AAC. start() opens the file once the
 * sound's rate is known, so it must come before write() and finish(); pictures added earlier wait
 * in memory until then. Timestamps are plain counts of pictures and samples, so both streams begin
 * at zero and no clock is read. finish() empties the encoders and completes the file.
 */
#include "app/video_writer.h"

#include "app/hud.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cctype>
#include <string>

#include "app/error.h"
#include "app/output_file.h"

namespace app {

namespace {

// The VGA refresh of mode 13h, 25.175 MHz / (800 x 449), as a fraction.
constexpr AVRational VGA_FRAME_RATE{125875, 1796};
// MP4 sound is resampled to this rate; FLAC keeps the rate it is given.
constexpr int AAC_RATE = 48000;
constexpr int AAC_BIT_RATE = 192000;
// The encoders' thread count is fixed, so the output does not depend on the
// host's number of cores.
constexpr int ENCODER_THREADS = 2;
// x264: the rotozoomer turns the picture by 17 degrees every refresh and
// interleaves two pictures in a checkerboard, so hardly anything is
// predictable from the frame before; every frame costs nearly what a key
// frame does. "ultrafast" is the preset that keeps 1600 x 1200 at 70 Hz
// faster than real time on two cores (about 1.6 times); the next one,
// "superfast", takes about twice as long, CABAC alone half as long again.
constexpr const char* X264_PRESET = "ultrafast";
constexpr const char* X264_CRF = "23";
// Rows the picture is scaled and converted in at a time, so that no whole
// RGB frame is ever held.
constexpr int BAND_ROWS = 16;

std::string lower_extension(const std::filesystem::path& file)
{
    // The lambda takes an unsigned char because tolower() is undefined for negative values, which
    // a plain char may hold in a non-ASCII name.
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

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

// FFmpeg's free functions take the address of a pointer so they can null it; here that is just the
// deleter's own copy.
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

} // namespace

bool is_video_file_name(const std::filesystem::path& file)
{
    std::string ext = lower_extension(file);
    return ext == ".mp4" || ext == ".mkv";
}

// `file` is the path written to, while `shown` is the name used in error messages and the one
// whose extension picks the container, so the two may differ. The raw pointers are released by the
// destructor, the encoders, frames and packet by their deleters.
struct VideoWriter::Impl {
    std::filesystem::path file;
    std::filesystem::path shown;
    VideoSettings settings;
    bool lossless = false;

    AVFormatContext* format = nullptr;
    std::unique_ptr<AVCodecContext, CodecDeleter> video;
    std::unique_ptr<AVCodecContext, CodecDeleter> audio;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    std::unique_ptr<AVFrame, FrameDeleter> picture_frame;
    std::unique_ptr<AVFrame, FrameDeleter> audio_frame;
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    // Set once open() has succeeded; until then add_frame() queues pictures instead of encoding
    // them.
    bool header_written = false;
    bool trailer_written = false;

    Scaler scaler;
    std::vector<std::uint8_t> band;  // BAND_ROWS rows of RGB
    struct Waiting {
        Picture picture;
        std::vector<std::uint32_t> panel;
        Size panel_source;
    };
    std::vector<Waiting> waiting;  // pictures that came before start()
    std::vector<std::uint32_t> panel_scaled;  // the panel at the frame's height
    // In units of each encoder's time base: one per picture here, one per sample for the sound.
    std::int64_t video_pts = 0;
    std::int64_t audio_pts = 0;
    unsigned input_rate = 0;
    std::vector<std::uint8_t> converted;  // resampled audio, planar float

    // The scaler gets the frame without the panel's columns, whereas `band` spans the full width,
    // so that the panel can be written beside the picture.
    Impl(std::filesystem::path f, std::filesystem::path s, VideoSettings v)
        : file(std::move(f)), shown(std::move(s)), settings(v),
          scaler(Size{v.size.width - v.panel_width, v.size.height})
    {
        // The libraries' own chatter stays off the terminal; failures are
        // reported in one line by the caller.
        av_log_set_level(AV_LOG_QUIET);
        lossless = lower_extension(shown) == ".mkv";
        band.resize(static_cast<std::size_t>(settings.size.width) * BAND_ROWS * 3);
    }

    ~Impl()
    {
        // Also runs after a failure halfway through open(), when some of these are still null. The
        // streams belong to `format` and go with it; after a completed flush() `pb` is already
        // null and is not closed again.
        if (format != nullptr) {
            if (format->pb != nullptr) {
                avio_closep(&format->pb);
            }
            avformat_free_context(format);
        }
        sws_freeContext(sws);
        swr_free(&swr);
        if (fifo != nullptr) {
            av_audio_fifo_free(fifo);
        }
    }

    // Without a code the message is `what` alone; with one, FFmpeg's text for it is added.
    [[noreturn]] void fail(const std::string& what, int code = 0)
    {
        throw Failure(cannot_write(shown, code != 0 ? what + ": " + av_error_text(code) : what));
    }

    void check(int code, const char* what)
    {
        // FFmpeg reports errors as negative numbers; zero and positive results, such as sample
        // counts, pass.
        if (code < 0) {
            fail(what, code);
        }
    }

    // The order matters. The container comes first because its flags decide how the encoders are
    // set up, and both streams must exist before the header is written. The file is opened only
    // after the encoders have started, so a missing encoder is reported before anything is created
    // on disk.
    void open(unsigned rate)
    {
        input_rate = rate;
        const char* container = lossless ? "matroska" : "mp4";
        check(avformat_alloc_output_context2(&format, nullptr, container, file.c_str()), "cannot set up the container");
        // Keeps library version strings and other varying data out of the file.
        format->flags |= AVFMT_FLAG_BITEXACT;
        open_video();
        open_audio(rate);
        check(avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE), "cannot open");
        AVDictionary* options = nullptr;
        if (!lossless) {
            // Moves the index to the front of the file when the trailer is written, so a player
            // can start before it has read everything.
            av_dict_set(&options, "movflags", "+faststart", 0);
        }
        int result = avformat_write_header(format, &options);
        // Freed before the result is checked, because check() may throw.
        av_dict_free(&options);
        check(result, "cannot write the header");
        header_written = true;
        packet.reset(av_packet_alloc());
    }

    void open_video()
    {
        // H.264 is looked up by encoder name, since the preset, crf and x264-params options set
        // below belong to x264.
        const AVCodec* codec = lossless ? avcodec_find_encoder(AV_CODEC_ID_FFV1) : avcodec_find_encoder_by_name("libx264");
        if (codec == nullptr) {
            fail(lossless ? "this FFmpeg has no FFV1 encoder" : "this FFmpeg has no H.264 encoder (libx264)");
        }
        video.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = video.get();
        c->width = settings.size.width;
        c->height = settings.size.height;
        c->sample_aspect_ratio = AVRational{1, 1};
        if (settings.fps == FrameRate::native) {
            // The time base is the length of one picture, 1796/125875 s or about 14.27 ms, so
            // timestamps can simply count pictures.
            c->time_base = av_inv_q(VGA_FRAME_RATE);
            c->framerate = VGA_FRAME_RATE;
        } else {
            c->time_base = AVRational{1, 60};
            c->framerate = AVRational{60, 1};
        }
        c->thread_count = ENCODER_THREADS;
        c->flags |= AV_CODEC_FLAG_BITEXACT;
        // These containers keep the codec's setup data in their own header, not in the stream; the
        // flag must be set before the encoder is opened.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) {
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        AVPixelFormat input = AV_PIX_FMT_RGB24;
        if (lossless) {
            // FFV1 stores RGB as it is, so from RGB24 only the byte layout changes and no colour
            // is lost. Level 3 is the format version with slices, which slice threading and the
            // checksum for each slice rely on.
            c->pix_fmt = AV_PIX_FMT_0RGB32;
            c->level = 3;
            c->thread_type = FF_THREAD_SLICE;
            av_opt_set_int(c->priv_data, "slices", 4, 0);
            av_opt_set_int(c->priv_data, "slicecrc", 1, 0);
            av_opt_set_int(c->priv_data, "coder", 1, 0);
        } else {
            // Colour is kept at half resolution both ways, so x264 wants an even width and height.
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            // A key frame at least about every two seconds at 70 Hz, which bounds how far a player
            // must decode after a seek.
            c->gop_size = 140;
            c->colorspace = AVCOL_SPC_BT709;
            c->color_primaries = AVCOL_PRI_BT709;
            c->color_trc = AVCOL_TRC_BT709;
            c->color_range = AVCOL_RANGE_MPEG;
            av_opt_set(c->priv_data, "preset", X264_PRESET, 0);
            av_opt_set(c->priv_data, "crf", X264_CRF, 0);
            // The rate control looks at each frame as it comes (the preset
            // already has no lookahead); without this the frame threads
            // keep extra input frames queued, for the same bitstream.
            av_opt_set(c->priv_data, "x264-params", "sync-lookahead=0", 0);
            // Has to come before avcodec_open2(), where x264 allocates its buffers. The setting is
            // for the whole process and stays on after this writer is gone.
            keep_small_pages();
        }
        check(avcodec_open2(c, codec, nullptr), "cannot start the video encoder");
        video_stream = avformat_new_stream(format, nullptr);
        check(avcodec_parameters_from_context(video_stream->codecpar, c), "cannot set up the video stream");
        // A wish only: the muxer may choose another time base when the header is written, which is
        // why drain_packets() rescales.
        video_stream->time_base = c->time_base;
        video_stream->avg_frame_rate = c->framerate;

        // Both sizes are equal, so this converts the pixel format without scaling the picture.
        sws = sws_getContext(c->width, c->height, input, c->width, c->height, c->pix_fmt,
                             SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (sws == nullptr) {
            fail("cannot set up the colour conversion");
        }
        if (!lossless) {
            // Limited-range BT.709, as tagged on the stream.
            const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
            // The 1 and the 0 are the ranges: full-range RGB in, limited range out, so black
            // becomes luma 16 and white 235. The last three arguments leave brightness, contrast
            // and saturation unchanged.
            sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_DEFAULT), 1, coefficients, 0, 0, 1 << 16,
                                     1 << 16);
        }
        picture_frame.reset(av_frame_alloc());
        picture_frame->format = c->pix_fmt;
        picture_frame->width = c->width;
        picture_frame->height = c->height;
        check(av_frame_get_buffer(picture_frame.get(), 0), "out of memory");
    }

    void open_audio(unsigned rate)
    {
        const AVCodec* codec = avcodec_find_encoder(lossless ? AV_CODEC_ID_FLAC : AV_CODEC_ID_AAC);
        if (codec == nullptr) {
            fail(lossless ? "this FFmpeg has no FLAC encoder" : "this FFmpeg has no AAC encoder");
        }
        audio.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = audio.get();
        av_channel_layout_default(&c->ch_layout, 2);
        c->flags |= AV_CODEC_FLAG_BITEXACT;
        c->thread_count = 1;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) {
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (lossless) {
            c->sample_fmt = AV_SAMPLE_FMT_S16;
            c->sample_rate = static_cast<int>(rate);
        } else {
            c->sample_fmt = AV_SAMPLE_FMT_FLTP;
            c->sample_rate = AAC_RATE;
            c->bit_rate = AAC_BIT_RATE;
        }
        // One tick is one sample, so audio_pts counts samples.
        c->time_base = AVRational{1, c->sample_rate};
        check(avcodec_open2(c, codec, nullptr), "cannot start the audio encoder");
        audio_stream = avformat_new_stream(format, nullptr);
        check(avcodec_parameters_from_context(audio_stream->codecpar, c), "cannot set up the audio stream");
        audio_stream->time_base = c->time_base;

        if (!lossless) {
            AVChannelLayout stereo;
            av_channel_layout_default(&stereo, 2);
            check(swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLTP, AAC_RATE, &stereo, AV_SAMPLE_FMT_S16,
                                      static_cast<int>(rate), 0, nullptr),
                  "cannot set up the resampler");
            check(swr_init(swr), "cannot set up the resampler");
        }
        // Only a starting size: the FIFO grows when more is written. The 1024 covers an encoder
        // that reports a frame size of 0.
        fifo = av_audio_fifo_alloc(c->sample_fmt, 2, std::max(c->frame_size, 1024) * 4);
        audio_frame.reset(av_frame_alloc());
        int frame_size = c->frame_size > 0 ? c->frame_size : 4096;
        audio_frame->format = c->sample_fmt;
        // encode_audio() reads the encoder's frame size back from here, so this value must be
        // restored whenever a shorter frame has been sent.
        audio_frame->nb_samples = frame_size;
        av_channel_layout_copy(&audio_frame->ch_layout, &c->ch_layout);
        audio_frame->sample_rate = c->sample_rate;
        check(av_frame_get_buffer(audio_frame.get(), 0), "out of memory");
    }

    // Must follow each send: an encoder with packets left to collect may refuse the next frame,
    // and check() would treat that as a failure. EAGAIN means it wants more input, EOF that it has
    // been flushed; neither is an error.
    void drain_packets(AVCodecContext* c, AVStream* stream)
    {
        for (;;) {
            int result = avcodec_receive_packet(c, packet.get());
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return;
            }
            check(result, "encoding failed");
            // Matroska counts in milliseconds, for example, so picture 1 at 14.27 ms is written as
            // 14.
            av_packet_rescale_ts(packet.get(), c->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves it blank for the next round. It may hold
            // packets back to write both streams in time order.
            check(av_interleaved_write_frame(format, packet.get()), "write failed");
        }
    }

    void encode_picture(const Picture& picture, const std::vector<std::uint32_t>* panel = nullptr,
                        Size panel_source = {})
    {
        // The encoder may still hold a reference to the previous picture's buffer; this gives the
        // frame a new one in that case, so pixels in use are not overwritten.
        check(av_frame_make_writable(picture_frame.get()), "out of memory");
        const int stride = settings.size.width * 3;
        const int panel_width = settings.panel_width;
        const int picture_width = settings.size.width - panel_width;
        if (panel_width > 0) {
            // Starts out black, which is what shows when a picture comes without a panel.
            panel_scaled.assign(static_cast<std::size_t>(panel_width) * settings.size.height, 0);
            if (panel != nullptr && !panel->empty()) {
                scale_pixels(panel->data(), panel_source, panel_width, settings.size.height, panel_scaled.data(),
                             panel_width);
            }
        }
        scaler.prepare(picture);
        for (int y = 0; y < settings.size.height; y += BAND_ROWS) {
            // The last band may be shorter: 1080 rows make 67 bands of 16 and one of 8.
            int rows = std::min(BAND_ROWS, settings.size.height - y);
            scaler.rows_to_rgb(y, rows, band.data(), stride);
            for (int r = 0; r < rows && panel_width > 0; ++r) {
                // The scaler writes picture_width pixels of each row and steps by the full stride,
                // leaving these columns free for the panel.
                std::uint8_t* out = &band[static_cast<std::size_t>(r) * stride + picture_width * 3];
                const std::uint32_t* in = &panel_scaled[static_cast<std::size_t>(y + r) * panel_width];
                for (int x = 0; x < panel_width; ++x) {
                    // Panel pixels hold red in bits 16 to 23, then green, then blue: 0x112233
                    // becomes the bytes 11 22 33.
                    out[x * 3] = static_cast<std::uint8_t>(in[x] >> 16);
                    out[x * 3 + 1] = static_cast<std::uint8_t>(in[x] >> 8);
                    out[x * 3 + 2] = static_cast<std::uint8_t>(in[x]);
                }
            }
            const std::uint8_t* source[1] = {band.data()};
            const int source_stride[1] = {stride};
            // `y` tells the converter where this band lies in the picture; bands must be passed
            // from top to bottom without gaps.
            sws_scale(sws, source, source_stride, y, rows, picture_frame->data, picture_frame->linesize);
        }
        picture_frame->pts = video_pts++;
        check(avcodec_send_frame(video.get(), picture_frame.get()), "encoding failed");
        drain_packets(video.get(), video_stream);
    }

    // Sends whole encoder frames from the FIFO; with `all`, the rest too.
    void encode_audio(bool all)
    {
        AVCodecContext* c = audio.get();
        int frame_size = audio_frame->nb_samples;
        // Without `all`, a remainder shorter than a frame stays in the FIFO for the next call.
        // With `all`, 2500 samples and a frame size of 1024 go out as 1024, 1024 and 452; a short
        // frame may only be the last, so `all` is for the end of the sound.
        while (av_audio_fifo_size(fifo) >= frame_size || (all && av_audio_fifo_size(fifo) > 0)) {
            int n = std::min(frame_size, av_audio_fifo_size(fifo));
            check(av_frame_make_writable(audio_frame.get()), "out of memory");
            audio_frame->nb_samples = n;
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(audio_frame->data), n);
            audio_frame->pts = audio_pts;
            audio_pts += n;
            check(avcodec_send_frame(c, audio_frame.get()), "encoding failed");
            // The encoder has its own reference by now, so the full size can be put back for the
            // next round.
            audio_frame->nb_samples = frame_size;
            drain_packets(c, audio_stream);
        }
    }

    // `count` is in stereo frames, two samples each. Whole encoder frames are sent on at once, so
    // the FIFO stays small.
    void add_audio(const std::int16_t* frames, std::size_t count)
    {
        if (count == 0) {
            return;
        }
        if (swr == nullptr) {
            // FLAC takes the interleaved samples as they are, in one plane. The cast is needed
            // because the FIFO's interface is not const; it only reads them.
            void* planes[1] = {const_cast<std::int16_t*>(frames)};
            check(av_audio_fifo_write(fifo, planes, static_cast<int>(count)), "out of memory");
        } else {
            // An upper bound that includes samples the resampler still holds from earlier calls;
            // `got` is the number that really came out.
            int out_count = swr_get_out_samples(swr, static_cast<int>(count));
            converted.resize(static_cast<std::size_t>(out_count) * 2 * sizeof(float));
            // Planar output: out_count floats for the left channel, then as many for the right.
            std::uint8_t* planes[2] = {converted.data(), converted.data() + out_count * sizeof(float)};
            const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(frames)};
            int got = swr_convert(swr, planes, out_count, in, static_cast<int>(count));
            check(got, "resampling failed");
            check(av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), got), "out of memory");
        }
        encode_audio(false);
    }

    // Empties each stage into the next in the order the sound travels: resampler, FIFO, encoder,
    // file. Doing the encoder first would lose the tail, as it takes no frames once flushed.
    void flush()
    {
        if (swr != nullptr) {
            for (;;) {
                int out_count = 4096;
                converted.resize(static_cast<std::size_t>(out_count) * 2 * sizeof(float));
                std::uint8_t* planes[2] = {converted.data(), converted.data() + out_count * sizeof(float)};
                // Null input asks for the samples the resampler has held back; 0 means there are
                // none left.
                int got = swr_convert(swr, planes, out_count, nullptr, 0);
                check(got, "resampling failed");
                if (got == 0) {
                    break;
                }
                check(av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), got), "out of memory");
            }
        }
        encode_audio(true);
        // A null frame tells the encoder that the input has ended, so it hands out the packets it
        // was delaying.
        check(avcodec_send_frame(audio.get(), nullptr), "encoding failed");
        drain_packets(audio.get(), audio_stream);
        check(avcodec_send_frame(video.get(), nullptr), "encoding failed");
        drain_packets(video.get(), video_stream);
        check(av_write_trailer(format), "cannot complete the file");
        trailer_written = true;
        // Closing writes out what is still buffered, so a full disk may show up only here. It also
        // nulls `pb`, which keeps the destructor from closing it again.
        check(avio_closep(&format->pb), "write failed");
    }
};

VideoWriter::VideoWriter(std::filesystem::path file, std::filesystem::path shown, VideoSettings settings)
    : impl_(std::make_unique<Impl>(std::move(file), std::move(shown), settings))
{
}

// Defined here because destroying the unique_ptr needs the complete Impl.
VideoWriter::~VideoWriter() = default;

void VideoWriter::start(unsigned rate)
{
    impl_->open(rate);
    // The queue is encoded in the order the pictures came, before any later one, so the timestamps
    // continue without a gap. Its memory is then given back.
    for (const Impl::Waiting& frame : impl_->waiting) {
        impl_->encode_picture(frame.picture, &frame.panel, frame.panel_source);
    }
    impl_->waiting.clear();
    impl_->waiting.shrink_to_fit();
}

void VideoWriter::write(const std::int16_t* frames, std::size_t count) { impl_->add_audio(frames, count); }

void VideoWriter::add_frame(const Picture& picture)
{
    ++frames_;
    if (!impl_->header_written) {
        // Keeps a copy, still in palette form and unscaled, which is much smaller than an
        // encoded-size RGB frame at large sizes.
        impl_->waiting.push_back(Impl::Waiting{picture, {}, {}});
        return;
    }
    impl_->encode_picture(picture);
}

void VideoWriter::add_frame(const Picture& picture, const std::vector<std::uint32_t>& panel, Size source)
{
    ++frames_;
    if (!impl_->header_written) {
        // The panel is copied too, with its own size, since it is scaled only when the picture is
        // encoded.
        impl_->waiting.push_back(Impl::Waiting{picture, panel, source});
        return;
    }
    impl_->encode_picture(picture, &panel, source);
}

void VideoWriter::finish()
{
    // Without start() there is no open file to complete, so this throws a Failure even when
    // pictures are waiting.
    if (!impl_->header_written) {
        impl_->fail("no sound was started");
    }
    impl_->flush();
}

} // namespace app
