/*
 * Reads finished media files back into plain structs and vectors and offers two picture measures
 * for comparing them. The PNG, WAV and container readers report a file they cannot open in the
 * result's `error`, while the decoders just deliver no frames or samples. Video is pulled frame by
 * frame through FrameReader, on which decode_frames is built; audio is pushed through
 * decode_stream into a callback. Pictures travel as packed 8-bit RGB without row padding, the
 * layout that block_average and ssim_rgb index directly.
 */
#include "media.h"

#include <png.h>
#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

namespace media {

Png read_png(const std::filesystem::path& file)
{
    Png result;
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        result.error = "cannot open";
        return result;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where setjmp then returns nonzero. A
    // failure in the calls below therefore ends here, and this branch has to release both the PNG
    // structs and the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
        result.error = "not a readable PNG";
        return result;
    }
    png_init_io(png, in);
    // The identity transform leaves the samples as stored: palette images stay indices, and depths
    // below 8 bits stay packed.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    result.width = static_cast<int>(png_get_image_width(png, info));
    result.height = static_cast<int>(png_get_image_height(png, info));
    result.colour_type = png_get_color_type(png, info);
    result.bit_depth = png_get_bit_depth(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    // Returns 0 for an image without a palette, which leaves `palette` empty. Otherwise entry i
    // takes bytes 3i to 3i + 2, as red, green, blue.
    if (png_get_PLTE(png, info, &colours, &count) != 0) {
        for (int i = 0; i < count; ++i) {
            result.palette.push_back(colours[i].red);
            result.palette.push_back(colours[i].green);
            result.palette.push_back(colours[i].blue);
        }
    }
    png_bytepp rows = png_get_rows(png, info);
    // Bytes, not pixels: a row of 640 pixels takes 1920 bytes as 8-bit RGB but 320 at 4 bits per
    // pixel.
    std::size_t row_bytes = png_get_rowbytes(png, info);
    for (int y = 0; y < result.height; ++y) {
        result.pixels.insert(result.pixels.end(), rows[y], rows[y] + row_bytes);
    }
    // The rows belong to `info`, so this has to come after they are copied out.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    return result;
}

Wav read_wav(const std::filesystem::path& file)
{
    Wav result;
    SF_INFO info{};
    SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
    if (sf == nullptr) {
        // With no handle to ask, a null argument makes libsndfile return the error of the failed
        // open.
        result.error = sf_strerror(nullptr);
        return result;
    }
    result.rate = info.samplerate;
    result.channels = info.channels;
    result.format = info.format;
    // A frame holds one sample per channel, so 1000 stereo frames need 2000 values. The read below
    // counts in frames and stores the channels interleaved.
    result.samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
    sf_readf_short(sf, result.samples.data(), info.frames);
    sf_close(sf);
    return result;
}

// Describes the streams and walks all packets without decoding them, so timestamps and packet
// counts are those of the container.
Video read_video(const std::filesystem::path& file)
{
    Video result;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
        result.error = "cannot open";
        return result;
    }
    avformat_find_stream_info(format, nullptr);
    result.container = format->iformat->name;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* s = format->streams[i];
        Stream stream;
        stream.codec = avcodec_get_name(s->codecpar->codec_id);
        stream.width = s->codecpar->width;
        stream.height = s->codecpar->height;
        stream.sample_rate = s->codecpar->sample_rate;
        stream.channels = s->codecpar->ch_layout.nb_channels;
        stream.frame_rate_num = s->avg_frame_rate.num;
        stream.frame_rate_den = s->avg_frame_rate.den;
        stream.time_base_num = s->time_base.num;
        stream.time_base_den = s->time_base.den;
        // The container's pixel aspect wins; a numerator of 0 means it is not set there, and the
        // codec's value is taken instead.
        AVRational aspect = s->sample_aspect_ratio.num != 0 ? s->sample_aspect_ratio : s->codecpar->sample_aspect_ratio;
        stream.aspect_num = aspect.num;
        stream.aspect_den = aspect.den;
        result.streams.push_back(stream);
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        // The streams were pushed in the container's order, so a packet's stream index fits both
        // lists.
        Stream& stream = result.streams[static_cast<std::size_t>(packet->stream_index)];
        ++stream.packets;
        stream.pts.push_back(packet->pts);
        stream.dts.push_back(packet->dts);
        const AVStream* s = format->streams[packet->stream_index];
        // The end of the packet in seconds: with a time base of 1/1000, pts 980 and duration 20
        // give 1.0. The maximum is kept because packets come in decoding order, and the last one
        // read need not end last.
        double end = static_cast<double>(packet->pts + packet->duration) * av_q2d(s->time_base);
        stream.seconds = std::max(stream.seconds, end);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return result;
}

namespace {

// Decodes the best stream of `type`, handing each frame to `take` until it
// returns false.
void decode_stream(const std::filesystem::path& file, AVMediaType type, const std::function<bool(AVFrame*)>& take)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
        return;
    }
    avformat_find_stream_info(format, nullptr);
    int index = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&format);
        return;
    }
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[index]->codecpar);
    decoder->thread_count = 1;
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool more = true;
    // A packet may yield no frame or several, so the decoder is emptied after each one; otherwise
    // it could refuse the next packet. The frame's data is reused by the next receive, so `take`
    // must copy what it wants to keep.
    auto receive = [&] {
        while (more && avcodec_receive_frame(decoder, frame) == 0) {
            more = take(frame);
        }
    };
    while (more && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(decoder, packet);
            receive();
        }
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input is over, and it then gives out the frames it
    // was holding back. If `take` has already returned false, receive does nothing here.
    avcodec_send_packet(decoder, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
}

}  // namespace

// The FFmpeg state behind one reader. An index of -1 marks a reader that cannot deliver, and
// `flushed` records that the decoder has been told the input is over, which must happen once.
struct FrameReader::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* sws = nullptr;
    int index = -1;
    bool flushed = false;

    ~Impl()
    {
        // These calls accept null pointers, so a reader whose constructor returned early is
        // released the same way as a complete one.
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }

    void convert(std::vector<std::uint8_t>& rgb)
    {
        // The converter is built from the first frame and kept, so later frames must have the same
        // size and pixel format. Input and output sizes are equal, and the exact flags are there
        // to keep results reproducible for comparisons.
        if (sws == nullptr) {
            sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                                 frame->height, AV_PIX_FMT_RGB24, SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr,
                                 nullptr, nullptr);
            // Read the colours as the stream is tagged.
            if (frame->colorspace == AVCOL_SPC_BT709) {
                // Source range 1 means full-range input and 0 limited; the RGB output is full
                // range. Brightness 0 and contrast and saturation of 1 << 16, which is 1.0 in
                // 16.16 fixed point, leave the picture unadjusted. Frames with another colour tag
                // keep the library's default matrix.
                sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709),
                                         frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                                         sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
            }
        }
        rgb.resize(static_cast<std::size_t>(frame->width) * frame->height * 3);
        std::uint8_t* planes[1] = {rgb.data()};
        int strides[1] = {frame->width * 3};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
    }
};

// Failure does not throw: the index is or becomes -1, and next() then returns false from the first
// call.
FrameReader::FrameReader(const std::filesystem::path& file) : impl_(std::make_unique<Impl>())
{
    Impl& m = *impl_;
    if (avformat_open_input(&m.format, file.c_str(), nullptr, nullptr) < 0) {
        return;
    }
    avformat_find_stream_info(m.format, nullptr);
    m.index = av_find_best_stream(m.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m.index < 0) {
        return;
    }
    const AVCodecParameters* parameters = m.format->streams[m.index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    m.decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(m.decoder, parameters);
    // Decoding a long H.264 stream is the slow part of a comparison; the
    // frames come out the same on any number of threads.
    m.decoder->thread_count = 4;
    if (avcodec_open2(m.decoder, codec, nullptr) < 0) {
        // The index already names a stream here, so it is set back; next() would otherwise use a
        // decoder that did not open and a packet and frame not yet allocated.
        m.index = -1;
        return;
    }
    m.packet = av_packet_alloc();
    m.frame = av_frame_alloc();
}

// Defined here because destroying impl_ needs the complete Impl, which is known only in this
// source file.
FrameReader::~FrameReader() = default;

// Asks the decoder first and feeds it only when it wants input, so frames still inside it are not
// skipped. The size members are set with each frame and say nothing before the first success. On
// false, `rgb` is left as it was.
bool FrameReader::next(std::vector<std::uint8_t>& rgb)
{
    Impl& m = *impl_;
    if (m.index < 0) {
        return false;
    }
    for (;;) {
        int result = avcodec_receive_frame(m.decoder, m.frame);
        if (result == 0) {
            width_ = m.frame->width;
            height_ = m.frame->height;
            m.convert(rgb);
            return true;
        }
        // EAGAIN means that the decoder needs another packet. Any other result, or a request for
        // more after the flush, ends the stream.
        if (result != AVERROR(EAGAIN) || m.flushed) {
            return false;
        }
        bool sent = false;
        // Sends one packet of the chosen stream and passes over those of other streams, then goes
        // back to receiving.
        while (!sent && av_read_frame(m.format, m.packet) >= 0) {
            if (m.packet->stream_index == m.index) {
                avcodec_send_packet(m.decoder, m.packet);
                sent = true;
            }
            av_packet_unref(m.packet);
        }
        if (!sent) {
            avcodec_send_packet(m.decoder, nullptr);
            m.flushed = true;
        }
    }
}

std::vector<std::vector<std::uint8_t>> decode_frames(const std::filesystem::path& file, const std::vector<int>& wanted)
{
    std::vector<std::vector<std::uint8_t>> frames;
    // Decoding starts at frame 0 and stops after the highest index wanted. Results come in file
    // order, each index once: {5, 2, 5} gives frames 2 and 5. A shorter video gives fewer frames,
    // and an empty list gives none.
    int last = wanted.empty() ? -1 : *std::max_element(wanted.begin(), wanted.end());
    FrameReader reader(file);
    std::vector<std::uint8_t> rgb;
    for (int index = 0; index <= last && reader.next(rgb); ++index) {
        if (std::find(wanted.begin(), wanted.end(), index) != wanted.end()) {
            frames.push_back(rgb);
        }
    }
    return frames;
}

std::vector<std::uint8_t> block_average(const std::vector<std::uint8_t>& rgb, int width, int height, int to_width,
                                        int to_height)
{
    // Whole-number factors: the target must not be larger than the source, or a factor becomes 0
    // and the division by `area` fails. From 700 to 320 columns the factor is 2, and the last 60
    // columns are not read.
    const int fx = width / to_width, fy = height / to_height;
    const int area = fx * fy;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(to_width) * to_height * 3);
    for (int y = 0; y < to_height; ++y) {
        for (int x = 0; x < to_width; ++x) {
            for (int k = 0; k < 3; ++k) {
                int sum = 0;
                for (int dy = 0; dy < fy; ++dy) {
                    const std::uint8_t* row = rgb.data() + (static_cast<std::size_t>(y * fy + dy) * width + x * fx) * 3;
                    for (int dx = 0; dx < fx; ++dx) {
                        sum += row[dx * 3 + k];
                    }
                }
                // Adding half the area rounds to nearest: four values with the sum 7 give (7 + 2)
                // / 4 = 2, where plain division would give 1.
                out[(static_cast<std::size_t>(y) * to_width + x) * 3 + k] =
                    static_cast<std::uint8_t>((sum + area / 2) / area);
            }
        }
    }
    return out;
}

// Structural similarity, averaged over windows and then over the three channels. Identical
// pictures give 1. The 8 x 8 windows advance by 4 pixels, so 640 x 480 has 159 x 119 of them; a
// picture smaller than one window returns 0, and pixels beyond the last whole block are ignored.
double ssim_rgb(const std::uint8_t* a, const std::uint8_t* b, int width, int height)
{
    // Sums over 4 x 4 blocks, combined four at a time into the 8 x 8 windows.
    const int bw = width / 4, bh = height / 4;
    if (bw < 2 || bh < 2) {
        return 0;
    }
    struct Sums {
        // `squares` adds up both pictures together, because the formula needs only the sum of
        // their variances.
        double a = 0, b = 0, squares = 0, products = 0;
    };
    constexpr double N = 64;
    // These constants keep the quotient defined on flat or black windows, where means or variances
    // are 0.
    constexpr double C1 = (0.01 * 255) * (0.01 * 255);
    constexpr double C2 = (0.03 * 255) * (0.03 * 255);
    std::vector<Sums> blocks(static_cast<std::size_t>(bw) * bh);
    double total = 0;
    for (int k = 0; k < 3; ++k) {
        for (int by = 0; by < bh; ++by) {
            for (int bx = 0; bx < bw; ++bx) {
                Sums s;
                for (int y = by * 4; y < by * 4 + 4; ++y) {
                    for (int x = bx * 4; x < bx * 4 + 4; ++x) {
                        double va = a[(static_cast<std::size_t>(y) * width + x) * 3 + k];
                        double vb = b[(static_cast<std::size_t>(y) * width + x) * 3 + k];
                        s.a += va;
                        s.b += vb;
                        s.squares += va * va + vb * vb;
                        s.products += va * vb;
                    }
                }
                blocks[static_cast<std::size_t>(by) * bw + bx] = s;
            }
        }
        double sum = 0;
        for (int by = 0; by + 1 < bh; ++by) {
            for (int bx = 0; bx + 1 < bw; ++bx) {
                Sums w;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        const Sums& s = blocks[static_cast<std::size_t>(by + dy) * bw + bx + dx];
                        w.a += s.a;
                        w.b += s.b;
                        w.squares += s.squares;
                        w.products += s.products;
                    }
                }
                double mean_a = w.a / N, mean_b = w.b / N;
                // Sample variances of both pictures, added, from the sums alone. For equal
                // pictures this is twice the covariance, so the quotient below becomes 1.
                double variances = (w.squares - (w.a * w.a + w.b * w.b) / N) / (N - 1);
                double covariance = (w.products - w.a * w.b / N) / (N - 1);
                sum += (2 * mean_a * mean_b + C1) * (2 * covariance + C2) /
                       ((mean_a * mean_a + mean_b * mean_b + C1) * (variances + C2));
            }
        }
        total += sum / ((bw - 1) * (bh - 1));
    }
    return total / 3;
}

std::vector<std::int16_t> decode_audio(const std::filesystem::path& file)
{
    std::vector<std::int16_t> samples;
    decode_stream(file, AVMEDIA_TYPE_AUDIO, [&](AVFrame* frame) {
        int channels = frame->ch_layout.nb_channels;
        for (int i = 0; i < frame->nb_samples; ++i) {
            for (int c = 0; c < channels; ++c) {
                // S16 keeps the channels interleaved in one plane, while FLTP has a plane per
                // channel; both come out interleaved. Other sample formats add nothing.
                if (frame->format == AV_SAMPLE_FMT_S16) {
                    samples.push_back(reinterpret_cast<const std::int16_t*>(frame->data[0])[i * channels + c]);
                } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
                    float v = reinterpret_cast<const float*>(frame->data[c])[i];
                    // Full scale 1.0 becomes 32768, one more than 16 bits hold, so the clamp to
                    // 32767 has to come before the cast.
                    samples.push_back(static_cast<std::int16_t>(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)));
                }
            }
        }
        return true;
    });
    return samples;
}

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& file)
{
    // Binary mode keeps line endings as they are. A file that cannot be opened gives an empty
    // vector, the same as an empty file.
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\n" gives one entry, while "a\n\nb" gives three.
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

}  // namespace media
