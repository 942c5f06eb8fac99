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
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
        result.error = "not a readable PNG";
        return result;
    }
    png_init_io(png, in);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    result.width = static_cast<int>(png_get_image_width(png, info));
    result.height = static_cast<int>(png_get_image_height(png, info));
    result.colour_type = png_get_color_type(png, info);
    result.bit_depth = png_get_bit_depth(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0) {
        for (int i = 0; i < count; ++i) {
            result.palette.push_back(colours[i].red);
            result.palette.push_back(colours[i].green);
            result.palette.push_back(colours[i].blue);
        }
    }
    png_bytepp rows = png_get_rows(png, info);
    std::size_t row_bytes = png_get_rowbytes(png, info);
    for (int y = 0; y < result.height; ++y) {
        result.pixels.insert(result.pixels.end(), rows[y], rows[y] + row_bytes);
    }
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
        result.error = sf_strerror(nullptr);
        return result;
    }
    result.rate = info.samplerate;
    result.channels = info.channels;
    result.format = info.format;
    result.samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
    sf_readf_short(sf, result.samples.data(), info.frames);
    sf_close(sf);
    return result;
}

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
        result.streams.push_back(stream);
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        Stream& stream = result.streams[static_cast<std::size_t>(packet->stream_index)];
        ++stream.packets;
        const AVStream* s = format->streams[packet->stream_index];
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
    avcodec_send_packet(decoder, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
}

} // namespace

std::vector<std::vector<std::uint8_t>> decode_frames(const std::filesystem::path& file, const std::vector<int>& wanted)
{
    std::vector<std::vector<std::uint8_t>> frames;
    SwsContext* sws = nullptr;
    int decoded = 0;
    int last = wanted.empty() ? -1 : *std::max_element(wanted.begin(), wanted.end());
    decode_stream(file, AVMEDIA_TYPE_VIDEO, [&](AVFrame* frame) {
        if (std::find(wanted.begin(), wanted.end(), decoded) != wanted.end()) {
            if (sws == nullptr) {
                sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     frame->width, frame->height, AV_PIX_FMT_RGB24,
                                     SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
                // Read the colours as the stream is tagged.
                if (frame->colorspace == AVCOL_SPC_BT709) {
                    sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709),
                                             frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
                }
            }
            std::vector<std::uint8_t> rgb(static_cast<std::size_t>(frame->width) * frame->height * 3);
            std::uint8_t* planes[1] = {rgb.data()};
            int strides[1] = {frame->width * 3};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
            frames.push_back(std::move(rgb));
        }
        return ++decoded <= last;
    });
    sws_freeContext(sws);
    return frames;
}

std::vector<std::int16_t> decode_audio(const std::filesystem::path& file)
{
    std::vector<std::int16_t> samples;
    decode_stream(file, AVMEDIA_TYPE_AUDIO, [&](AVFrame* frame) {
        int channels = frame->ch_layout.nb_channels;
        for (int i = 0; i < frame->nb_samples; ++i) {
            for (int c = 0; c < channels; ++c) {
                if (frame->format == AV_SAMPLE_FMT_S16) {
                    samples.push_back(reinterpret_cast<const std::int16_t*>(frame->data[0])[i * channels + c]);
                } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
                    float v = reinterpret_cast<const float*>(frame->data[c])[i];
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
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

} // namespace media
