#include "app/recorder/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/error.h"
#include "app/os/files.h"
#include "app/os/process.h"
#include "app/os/text.h"
#include "app/outputs/output_file.h"
#include "app/recorder/video_encoder.h"

namespace app {

namespace {

// How each sound codec of the containers' rows is encoded: the codec, its
// samples, and its rate (0: the card's own).
struct SoundEntry {
    SoundCodec codec;
    AVCodecID id;
    AVSampleFormat format;
    int rate;
    std::int64_t bit_rate;  // 0: the encoder's own (lossless)
};
constexpr SoundEntry SOUNDS[] = {
    {SoundCodec::aac, AV_CODEC_ID_AAC, AV_SAMPLE_FMT_FLTP, 48000, 192000},
    {SoundCodec::pcm, AV_CODEC_ID_PCM_S16LE, AV_SAMPLE_FMT_S16, 0, 0},
    {SoundCodec::flac, AV_CODEC_ID_FLAC, AV_SAMPLE_FMT_S16, 0, 0},
};
// Frames per segment: about 0.9 s at the VGA's rate, so the key frames that
// start them are also the points a player seeks to. The layout does not
// change with the number of workers, so neither does the file.
constexpr unsigned SEGMENT_FRAMES = 64;
constexpr unsigned MAX_WORKERS = MAX_VIDEO_JOBS;
// Frames the sound may trail the newest picture by: the sound's encoder
// frames are up to 4096 samples (about eight refreshes), and a packet goes
// into the file only once the sound before it is known.
constexpr std::size_t SOUND_LAG_FRAMES = 32;
constexpr auto WAIT_TICK = std::chrono::milliseconds(100);

// The buffer between the muxer and a descriptor it writes to in order.
constexpr int STREAM_BUFFER_BYTES = 64 * 1024;

// Writes all of `buffer` to the descriptor `opaque` points to: the output
// of a muxer that may not go back in its file.
int write_to_descriptor(void* opaque, std::uint8_t* buffer, int size)
{
    const int descriptor = *static_cast<const int*>(opaque);
    int left = size;
    while (left > 0) {
        const long long done = os::write_some(descriptor, buffer, static_cast<std::size_t>(left));
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return AVERROR(errno);
        }
        buffer += done;
        left -= static_cast<int>(done);
    }
    return size;
}

std::string av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

// Without --jobs, no more workers than keep the whole capture within
// VIDEO_MEMORY_MB: the program itself takes about 40 MB, and each worker about
// 10 MB and 31 bytes per pixel of the frame (its encoder's frames, the
// pictures and packets in flight), as measured with ten workers at
// 640 x 400 (18 MB each) and at 1600 x 1200 (69 MB each).
constexpr double PROGRAM_MB = 40;
unsigned workers_in_memory(Size frame)
{
    double per_worker = 10 + 31e-6 * frame.width * frame.height;
    return std::max(1u, static_cast<unsigned>((VIDEO_MEMORY_MB - PROGRAM_MB) / per_worker));
}

// Under a limit on the address space (ulimit -v), each worker maps its
// thread's stack, its encoder and its share of the frames in flight: about
// 16 MB and 48 bytes per pixel of the frame, as measured from one to eight
// workers at 640 x 400 (13 MB each) and at 1600 x 1200 (92 MB each), with
// the threads sharing the allocator's regions. The container and the sound
// take this much more once.
constexpr double WORKER_SPACE_MB = 16;
constexpr double WORKER_SPACE_PER_PIXEL = 48e-6;
constexpr double WRITER_SPACE_MB = 24;
double worker_space_mb(Size frame) { return WORKER_SPACE_MB + WORKER_SPACE_PER_PIXEL * frame.width * frame.height; }

const SoundEntry& sound_entry(SoundCodec codec)
{
    for (const SoundEntry& entry : SOUNDS) {
        if (entry.codec == codec) {
            return entry;
        }
    }
    throw Failure("the recorder has no encoder for this sound codec");
}

}  // namespace

struct VideoWriter::Impl {
    // A run of frames one worker encodes, from a key frame on.
    struct Segment {
        std::uint64_t first = 0;  // the frame index it starts at
        std::uint64_t added = 0;  // frames given to it so far
        std::uint64_t taken = 0;  // frames its worker has taken
        std::deque<std::unique_ptr<Picture>> pending;
        std::deque<std::vector<std::uint32_t>> panels;  // beside them, with a panel
        bool closed = false;                            // all its frames are given
        bool claimed = false;                           // a worker encodes it
        bool encoded = false;                           // its packets are complete
        // Its packets so far, in decode order; the first `written` are in
        // the file already (the front segment's go in as they come).
        std::vector<PacketPtr> packets;
        std::size_t written = 0;
    };

    std::filesystem::path file;
    std::filesystem::path shown;
    VideoSettings settings;
    const VideoContainerRow& row;
    EncoderSetup setup;
    unsigned segment_frames;
    unsigned workers_wanted;
    std::size_t in_flight_limit;

    AVFormatContext* format = nullptr;
    std::unique_ptr<AVCodecContext, CodecDeleter> audio;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    std::unique_ptr<AVFrame, FrameDeleter> audio_frame;
    bool header_written = false;
    std::int64_t audio_pts = 0;
    std::vector<std::uint8_t> converted;        // resampled audio, planar float
    std::deque<PacketPtr> audio_packets;        // encoded, not yet in the file
    std::int64_t audio_reach = AV_NOPTS_VALUE;  // pts of the newest audio packet
    bool audio_done = false;

    // Shared with the workers, under `lock`.
    std::mutex lock;
    std::condition_variable work_ready;             // for the workers
    std::condition_variable work_done;              // for the writer
    std::deque<std::unique_ptr<Segment>> segments;  // not yet in the file, in order
    std::vector<std::unique_ptr<Picture>> spare;
    std::size_t waiting = 0;  // pictures given and not yet taken
    std::size_t held = 0;     // packets encoded and not yet in the file
    bool stopping = false;
    std::string error;
    std::vector<std::thread> workers;

    std::atomic<std::uint64_t> encoded{0};
    std::uint64_t added = 0;
    std::uint64_t bytes = 0;

    Impl(std::filesystem::path f, std::filesystem::path s, VideoSettings v)
        : file(std::move(f)), shown(std::move(s)), settings(v), row(*v.container)
    {
        // The libraries' own chatter stays off the terminal; failures are
        // reported in one line by the caller.
        av_log_set_level(AV_LOG_QUIET);
        // Every segment's encoder is opened and closed on its worker's
        // thread, and each thread allocates from a heap of its own.
        os::return_large_buffers();
        segment_frames = settings.segment_frames != 0 ? settings.segment_frames : SEGMENT_FRAMES;
        Size frame = video_frame_size(row, settings);
        workers_wanted = settings.jobs != 0
                             ? std::min(MAX_WORKERS, settings.jobs)
                             : std::min({MAX_WORKERS, os::usable_processors(), workers_in_memory(frame)});
        fit_address_space(frame);
        // The frames in flight (pictures not yet encoded and packets not
        // yet in the file) are bounded: the run pauses at a segment per
        // worker and two more. With the workers spread over their segments
        // that keeps every one busy; the sound's lag on top keeps the front
        // segment's last packets from waiting for sound that the paused run
        // would never make.
        in_flight_limit = (static_cast<std::size_t>(workers_wanted) + 2) * segment_frames + SOUND_LAG_FRAMES;
        setup.row = &row;
        setup.size = frame;
        const machine::Fraction rate = frame_rate(settings.fps);
        setup.time_base = AVRational{static_cast<int>(rate.den), static_cast<int>(rate.num)};
        setup.quality = settings.quality.value_or(DEFAULT_QUALITY);
        setup.segment_frames = segment_frames;
        setup.panel_width = settings.panel_width;
        setup.panel_source = settings.panel_source;
        open_container();
        start_workers();
    }

    // Under a limit on the address space, no more workers than it holds
    // (the file is the same for any number of them); when not even one
    // fits, says so in one line, with what the recording needs, before
    // any encoder runs out of it.
    void fit_address_space(Size frame)
    {
        const std::optional<std::uint64_t> left = os::address_space_left();
        if (!left) {
            return;
        }
        os::share_one_heap();
        constexpr double MB = 1024.0 * 1024.0;
        const double room = static_cast<double>(*left) / MB - WRITER_SPACE_MB;
        const double per_worker = worker_space_mb(frame);
        if (room < per_worker) {
            fail("out of memory: the recording needs about " +
                 std::to_string(static_cast<long>(WRITER_SPACE_MB + per_worker + 0.5)) +
                 " MB more address space than the " + std::to_string(static_cast<long>(*left >> 20)) +
                 " MB that ulimit -v leaves");
        }
        workers_wanted = std::min(workers_wanted, static_cast<unsigned>(room / per_worker));
    }

    // As many workers as the host lets start, up to the number wanted: the
    // file is the same for any number of them, so a limit on threads (ulimit
    // -u, ulimit -v) costs speed only. None at all is a failure.
    void start_workers()
    {
        std::string refused;
        try {
            workers.reserve(workers_wanted);
            for (unsigned i = 0; i < workers_wanted; ++i) {
                workers.emplace_back([this] {
                    os::name_this_thread("zf-encoder");
                    work();
                });
            }
        } catch (const std::system_error& e) {
            refused = e.code().message();
        } catch (const std::bad_alloc&) {
            refused = "out of memory";
        }
        if (workers.empty()) {
            release();
            fail("cannot start an encoding thread (" + refused + "; see ulimit -u and ulimit -v)");
        }
        if (workers.size() < workers_wanted) {
            std::lock_guard<std::mutex> guard(lock);
            workers_wanted = static_cast<unsigned>(workers.size());
            in_flight_limit = (static_cast<std::size_t>(workers_wanted) + 2) * segment_frames + SOUND_LAG_FRAMES;
        }
    }

    ~Impl() { release(); }

    // What the writer holds of the libraries, also when its constructor
    // fails after opening the container.
    void release()
    {
        stop_workers();
        if (format != nullptr) {
            close_output(false);
            avformat_free_context(format);
            format = nullptr;
        }
        swr_free(&swr);
        if (fifo != nullptr) {
            av_audio_fifo_free(fifo);
            fifo = nullptr;
        }
    }

    void stop_workers()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        work_ready.notify_all();
        for (std::thread& t : workers) {
            t.join();
        }
        workers.clear();
    }

    [[noreturn]] void fail(const std::string& what, int code = 0)
    {
        throw Failure(cannot_write(shown, code != 0 ? what + ": " + av_error_text(code) : what));
    }

    void check(int code, const char* what)
    {
        if (code < 0) {
            fail(what, code);
        }
    }

    // The container and its video stream; the sound's stream follows once
    // its rate is known.
    void open_container()
    {
        check(avformat_alloc_output_context2(&format, nullptr, row.muxer, os::utf8_text(file).c_str()),
              "cannot set up the container");
        format->flags |= AVFMT_FLAG_BITEXACT;
        setup.global_header = (format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
        try {
            // An encoder opened here only for its stream parameters: every
            // segment's encoder is set up the same way.
            VideoEncoder probe(setup);
            video_stream = avformat_new_stream(format, nullptr);
            check(avcodec_parameters_from_context(video_stream->codecpar, probe.context()),
                  "cannot set up the video stream");
            video_stream->time_base = setup.time_base;
            video_stream->avg_frame_rate = av_inv_q(setup.time_base);
            video_stream->sample_aspect_ratio = probe.context()->sample_aspect_ratio;
        } catch (const Failure& e) {
            fail(e.what());
        }
    }

    void open_audio(unsigned rate)
    {
        const SoundEntry& sound = sound_entry(row.sound);
        const AVCodec* codec = avcodec_find_encoder(sound.id);
        if (codec == nullptr) {
            fail(std::string("this FFmpeg has no ") + avcodec_get_name(sound.id) + " encoder");
        }
        audio.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = audio.get();
        av_channel_layout_default(&c->ch_layout, 2);
        c->flags |= AV_CODEC_FLAG_BITEXACT;
        c->thread_count = 1;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) {
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        c->sample_fmt = sound.format;
        c->sample_rate = sound.rate != 0 ? sound.rate : static_cast<int>(rate);
        if (sound.bit_rate != 0) {
            c->bit_rate = sound.bit_rate;
        }
        c->time_base = AVRational{1, c->sample_rate};
        check(avcodec_open2(c, codec, nullptr), "cannot start the audio encoder");
        audio_stream = avformat_new_stream(format, nullptr);
        check(avcodec_parameters_from_context(audio_stream->codecpar, c), "cannot set up the audio stream");
        audio_stream->time_base = c->time_base;

        if (c->sample_fmt != AV_SAMPLE_FMT_S16 || c->sample_rate != static_cast<int>(rate)) {
            AVChannelLayout stereo;
            av_channel_layout_default(&stereo, 2);
            check(swr_alloc_set_opts2(&swr, &stereo, c->sample_fmt, c->sample_rate, &stereo, AV_SAMPLE_FMT_S16,
                                      static_cast<int>(rate), 0, nullptr),
                  "cannot set up the resampler");
            check(swr_init(swr), "cannot set up the resampler");
        }
        fifo = av_audio_fifo_alloc(c->sample_fmt, 2, std::max(c->frame_size, 1024) * 4);
        audio_frame.reset(av_frame_alloc());
        int frame_size = c->frame_size > 0 ? c->frame_size : 4096;
        audio_frame->format = c->sample_fmt;
        audio_frame->nb_samples = frame_size;
        av_channel_layout_copy(&audio_frame->ch_layout, &c->ch_layout);
        audio_frame->sample_rate = c->sample_rate;
        check(av_frame_get_buffer(audio_frame.get(), 0), "out of memory");
    }

    // Opens the file, or a stream to the descriptor that has no way back.
    void open_output()
    {
        if (settings.descriptor < 0) {
            check(avio_open(&format->pb, os::utf8_text(file).c_str(), AVIO_FLAG_WRITE), "cannot open");
            return;
        }
        if (!row.streams) {
            fail(std::string(row.extension) + " is completed by going back in the file: not to a pipe or a device");
        }
        auto* buffer = static_cast<unsigned char*>(av_malloc(STREAM_BUFFER_BYTES));
        if (buffer == nullptr) {
            fail("out of memory");
        }
        // No seek function: the muxer sees an output it cannot go back in.
        format->pb = avio_alloc_context(buffer, STREAM_BUFFER_BYTES, 1, &settings.descriptor, nullptr,
                                        write_to_descriptor, nullptr);
        if (format->pb == nullptr) {
            av_free(buffer);
            fail("out of memory");
        }
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }

    // Closes the output, first writing out what is buffered when
    // `complete`; the error of any write on the way.
    int close_output(bool complete)
    {
        if (format->pb == nullptr) {
            return 0;
        }
        if (settings.descriptor < 0) {
            return avio_closep(&format->pb);
        }
        if (complete) {
            avio_flush(format->pb);
        }
        int result = format->pb->error;
        av_freep(&format->pb->buffer);
        avio_context_free(&format->pb);
        return result;
    }

    void open(unsigned rate)
    {
        open_audio(rate);
        open_output();
        AVDictionary* options = nullptr;
        check(av_dict_parse_string(&options, row.muxer_options, "=", ":", 0), "bad file format options");
        int result = avformat_write_header(format, &options);
        av_dict_free(&options);
        check(result, "cannot write the header");
        header_written = true;
        bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, avio_tell(format->pb)));
    }

    // ---- workers ----

    void work()
    {
        std::unique_ptr<VideoEncoder> encoder;
        std::vector<PacketPtr> packets;
        Segment* mine = nullptr;
        std::unique_lock<std::mutex> guard(lock);
        try {
            for (;;) {
                if (stopping || !error.empty()) {
                    return;
                }
                if (mine == nullptr) {
                    for (auto& s : segments) {
                        if (!s->claimed) {
                            mine = s.get();
                            break;
                        }
                    }
                    if (mine == nullptr) {
                        work_ready.wait(guard);
                        continue;
                    }
                    mine->claimed = true;
                    guard.unlock();
                    encoder = std::make_unique<VideoEncoder>(setup);
                    guard.lock();
                    continue;
                }
                if (!mine->pending.empty()) {
                    std::unique_ptr<Picture> picture = std::move(mine->pending.front());
                    mine->pending.pop_front();
                    std::vector<std::uint32_t> panel;
                    if (!mine->panels.empty()) {
                        panel = std::move(mine->panels.front());
                        mine->panels.pop_front();
                    }
                    std::int64_t pts = static_cast<std::int64_t>(mine->first + mine->taken++);
                    guard.unlock();
                    encoder->encode(*picture, pts, packets, &panel);
                    guard.lock();
                    hand_over(*mine, packets);
                    spare.push_back(std::move(picture));
                    --waiting;
                    encoded.fetch_add(1, std::memory_order_relaxed);
                    work_done.notify_all();
                    continue;
                }
                if (mine->closed) {
                    guard.unlock();
                    encoder->flush(packets);
                    encoder.reset();
                    guard.lock();
                    hand_over(*mine, packets);
                    mine->encoded = true;
                    mine = nullptr;
                    work_done.notify_all();
                    continue;
                }
                work_ready.wait(guard);
            }
        } catch (const std::exception& e) {
            if (!guard.owns_lock()) {
                guard.lock();
            }
            if (error.empty()) {
                error = e.what();
            }
            work_done.notify_all();
            work_ready.notify_all();
        }
    }

    // Moves a worker's new packets to its segment (under `lock`).
    void hand_over(Segment& segment, std::vector<PacketPtr>& packets)
    {
        held += packets.size();
        for (PacketPtr& packet : packets) {
            segment.packets.push_back(std::move(packet));
        }
        packets.clear();
    }

    void throw_if_failed(std::unique_lock<std::mutex>& guard)
    {
        if (!error.empty()) {
            std::string what = error;
            guard.unlock();
            fail(what);
        }
    }

    // ---- the file, in order ----

    void write_packet(PacketPtr packet, AVRational from, AVStream* stream)
    {
        av_packet_rescale_ts(packet.get(), from, stream->time_base);
        packet->stream_index = stream->index;
        check(av_interleaved_write_frame(format, packet.get()), "write failed");
        bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, avio_tell(format->pb)));
    }

    // Audio packets that start before `end` (in the video's time base);
    // AV_NOPTS_VALUE: all of them.
    void write_audio_before(std::int64_t end)
    {
        while (!audio_packets.empty() &&
               (end == AV_NOPTS_VALUE ||
                av_compare_ts(audio_packets.front()->pts, audio->time_base, end, setup.time_base) < 0)) {
            PacketPtr packet = std::move(audio_packets.front());
            audio_packets.pop_front();
            write_packet(std::move(packet), audio->time_base, audio_stream);
        }
    }

    // Writes the front segment's packets as they come, each after the
    // sound that starts before it and only once that sound is known, so
    // what goes into the file and in which order never depends on the
    // workers' timing. Other segments' packets wait until theirs is the
    // front one.
    void write_ready()
    {
        if (!header_written) {
            return;
        }
        for (;;) {
            PacketPtr packet;
            {
                std::unique_lock<std::mutex> guard(lock);
                throw_if_failed(guard);
                if (segments.empty()) {
                    return;
                }
                Segment& front = *segments.front();
                if (front.written == front.packets.size()) {
                    if (!front.encoded) {
                        return;
                    }
                    segments.pop_front();
                    continue;
                }
                const AVPacket& next = *front.packets[front.written];
                bool sound_known =
                    audio_done || (audio_reach != AV_NOPTS_VALUE &&
                                   av_compare_ts(audio_reach, audio->time_base, next.dts, setup.time_base) >= 0);
                if (!sound_known) {
                    return;
                }
                packet = std::move(front.packets[front.written++]);
                --held;
            }
            write_audio_before(packet->dts);
            write_packet(std::move(packet), setup.time_base, video_stream);
        }
    }

    void add_picture(const Picture& picture, const std::vector<std::uint32_t>* panel = nullptr)
    {
        {
            std::unique_lock<std::mutex> guard(lock);
            // Until the sound starts nothing can go into the file, so the
            // pictures before it (a second's worth at most) are all kept.
            while (header_written && waiting + held >= in_flight_limit && error.empty()) {
                guard.unlock();
                write_ready();
                guard.lock();
                if (waiting + held >= in_flight_limit && error.empty()) {
                    work_done.wait_for(guard, WAIT_TICK);
                }
            }
            throw_if_failed(guard);
            if (segments.empty() || segments.back()->closed) {
                auto segment = std::make_unique<Segment>();
                segment->first = added;
                segments.push_back(std::move(segment));
            }
            Segment& s = *segments.back();
            std::unique_ptr<Picture> copy;
            if (!spare.empty()) {
                copy = std::move(spare.back());
                spare.pop_back();
            } else {
                copy = std::make_unique<Picture>();
            }
            *copy = picture;
            s.pending.push_back(std::move(copy));
            if (setup.panel_width > 0) {
                s.panels.push_back(panel != nullptr ? *panel : std::vector<std::uint32_t>{});
            }
            ++s.added;
            ++waiting;
            ++added;
            if (s.added == segment_frames) {
                s.closed = true;
            }
        }
        work_ready.notify_all();
        write_ready();
    }

    // ---- sound ----

    void drain_audio()
    {
        for (;;) {
            PacketPtr packet(av_packet_alloc());
            int result = avcodec_receive_packet(audio.get(), packet.get());
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return;
            }
            check(result, "encoding failed");
            audio_reach = packet->pts;
            audio_packets.push_back(std::move(packet));
        }
    }

    // Sends whole encoder frames from the FIFO; with `all`, the rest too.
    void encode_audio(bool all)
    {
        AVCodecContext* c = audio.get();
        int frame_size = audio_frame->nb_samples;
        while (av_audio_fifo_size(fifo) >= frame_size || (all && av_audio_fifo_size(fifo) > 0)) {
            int n = std::min(frame_size, av_audio_fifo_size(fifo));
            check(av_frame_make_writable(audio_frame.get()), "out of memory");
            audio_frame->nb_samples = n;
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(audio_frame->data), n);
            audio_frame->pts = audio_pts;
            audio_pts += n;
            check(avcodec_send_frame(c, audio_frame.get()), "encoding failed");
            audio_frame->nb_samples = frame_size;
            drain_audio();
        }
    }

    void add_audio(const std::int16_t* frames, std::size_t count)
    {
        if (count == 0) {
            return;
        }
        if (swr == nullptr) {
            void* planes[1] = {const_cast<std::int16_t*>(frames)};
            check(av_audio_fifo_write(fifo, planes, static_cast<int>(count)), "out of memory");
        } else {
            int out_count = swr_get_out_samples(swr, static_cast<int>(count));
            converted.resize(static_cast<std::size_t>(out_count) * 2 * sizeof(float));
            std::uint8_t* planes[2] = {converted.data(), converted.data() + out_count * sizeof(float)};
            const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(frames)};
            int got = swr_convert(swr, planes, out_count, in, static_cast<int>(count));
            check(got, "resampling failed");
            check(av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), got), "out of memory");
        }
        encode_audio(false);
        write_ready();
    }

    void finish_audio()
    {
        if (swr != nullptr) {
            for (;;) {
                int out_count = 4096;
                converted.resize(static_cast<std::size_t>(out_count) * 2 * sizeof(float));
                std::uint8_t* planes[2] = {converted.data(), converted.data() + out_count * sizeof(float)};
                int got = swr_convert(swr, planes, out_count, nullptr, 0);
                check(got, "resampling failed");
                if (got == 0) {
                    break;
                }
                check(av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), got), "out of memory");
            }
        }
        encode_audio(true);
        check(avcodec_send_frame(audio.get(), nullptr), "encoding failed");
        drain_audio();
        audio_done = true;
    }

    void finish(const std::function<void()>& tick)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!segments.empty()) {
                segments.back()->closed = true;
            }
        }
        work_ready.notify_all();
        finish_audio();
        for (;;) {
            write_ready();
            {
                std::unique_lock<std::mutex> guard(lock);
                throw_if_failed(guard);
                if (segments.empty()) {
                    break;
                }
                if (!segments.front()->encoded) {
                    work_done.wait_for(guard, WAIT_TICK);
                }
            }
            if (tick) {
                tick();
            }
        }
        stop_workers();
        write_audio_before(AV_NOPTS_VALUE);
        check(av_write_trailer(format), "cannot complete the file");
        check(close_output(true), "write failed");
    }
};

VideoWriter::VideoWriter(std::filesystem::path file, std::filesystem::path shown, VideoSettings settings)
    : impl_(std::make_unique<Impl>(std::move(file), std::move(shown), settings))
{}

VideoWriter::~VideoWriter() = default;

void VideoWriter::start(unsigned rate) { impl_->open(rate); }

void VideoWriter::write(const std::int16_t* frames, std::size_t count) { impl_->add_audio(frames, count); }

void VideoWriter::add_frame(const Picture& picture)
{
    ++frames_;
    impl_->add_picture(picture);
}

void VideoWriter::add_frame(const Picture& picture, const std::vector<std::uint32_t>& panel)
{
    ++frames_;
    impl_->add_picture(picture, &panel);
}

void VideoWriter::finish(const std::function<void()>& waiting)
{
    if (!impl_->header_written) {
        impl_->fail("no sound was started");
    }
    impl_->finish(waiting);
}

VideoProgress VideoWriter::progress() const
{
    VideoProgress p;
    p.frames_added = impl_->added;
    p.frames_encoded = impl_->encoded.load(std::memory_order_relaxed);
    p.bytes_written = impl_->bytes;
    return p;
}

}  // namespace app
