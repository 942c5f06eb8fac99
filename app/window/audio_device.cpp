/*
 * Plays 16-bit stereo sound through SDL's audio queue at one fixed device rate. play() converts
 * the samples with an SDL stream, moves the result to the queue and then corrects the queue's
 * length, with silence when it is nearly dry and by emptying it when it is too long. When muted,
 * or when no device opens, device_ stays 0 and the public methods do nothing or report no sound.
 * The private helpers do not test for that, so their callers must.
 */
#include "app/window/audio_device.h"

#include <cstdio>
#include <string>

#include "app/window/quiet_stderr.h"

namespace app {

namespace {

constexpr int DEVICE_RATE = 48000;
constexpr int DEVICE_BUFFER_FRAMES = 256;  // 5.3 ms at 48 kHz
constexpr int BYTES_PER_FRAME = 4;         // 16-bit stereo
// The sound queued ahead of the device is kept between these bounds: the
// lower covers one host frame of jitter, the upper keeps the latency under
// about 50 ms in all.
constexpr double QUEUE_LEAD_SECONDS = 0.025;
// In frames, the lead is 1200 (4800 bytes) and this limit is 2880 (11520 bytes).
constexpr double QUEUE_MAX_SECONDS = 0.060;
// Less than this queued: the device ran dry after a stall.
constexpr double QUEUE_DRY_SECONDS = 0.002;

}  // namespace

AudioDevice::AudioDevice(bool mute)
{
    if (mute) {
        return;
    }
    std::string why;
    QuietStderr quiet;  // the sound libraries' own complaints
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
    } else {
        initialised_ = true;
        SDL_AudioSpec want{};
        want.freq = DEVICE_RATE;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = DEVICE_BUFFER_FRAMES;
        SDL_AudioSpec have{};
        // No callback is given, so sound is queued instead. The final 0 allows no changes to the
        // format: SDL converts for the hardware itself, and the byte sums based on DEVICE_RATE
        // hold.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            why = SDL_GetError();
        }
    }
    // Ended before the message below, which goes to stderr itself.
    quiet.restore();
    if (device_ == 0) {
        std::fprintf(stderr,
                     "zantofluxer: no audio device (%s); playing without sound (--wav or --record capture it)\n",
                     why.c_str());
        return;
    }
    // The device opens paused, so the lead is in place before it starts to take sound.
    queue_silence(QUEUE_LEAD_SECONDS);
    SDL_PauseAudioDevice(device_, 0);
}

AudioDevice::~AudioDevice()
{
    if (stream_ != nullptr) {
        SDL_FreeAudioStream(stream_);
    }
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
    }
    // Kept apart from device_, since the subsystem can start and the device still fail to open.
    if (initialised_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void AudioDevice::play(const std::vector<std::int16_t>& samples, unsigned rate)
{
    if (device_ == 0 || samples.empty()) {
        return;
    }
    if (stream_ == nullptr || rate != stream_rate_) {
        if (stream_ != nullptr) {
            // The converter holds back a few samples; flushing brings out the tail at the old rate
            // before the stream is freed.
            SDL_AudioStreamFlush(stream_);
            move_stream_to_device();
            SDL_FreeAudioStream(stream_);
        }
        stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 2, static_cast<int>(rate), AUDIO_S16SYS, 2, DEVICE_RATE);
        stream_rate_ = rate;
        if (stream_ == nullptr) {
            // These samples are dropped; with stream_ still null, the next call tries again.
            return;
        }
    }
    const std::vector<std::int16_t>* put = &samples;
    if (gain_ != 1) {
        scaled_.resize(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            scaled_[i] = static_cast<std::int16_t>(samples[i] * gain_);
        }
        put = &scaled_;
    }
    SDL_AudioStreamPut(stream_, put->data(), static_cast<int>(put->size() * sizeof(std::int16_t)));
    move_stream_to_device();
    const double queued = queued_seconds();
    // Measured after the new samples went in, so the silence follows them and rebuilds the lead
    // for the next call.
    if (queued < QUEUE_DRY_SECONDS) {
        queue_silence(QUEUE_LEAD_SECONDS);
    } else if (queued > QUEUE_MAX_SECONDS) {
        SDL_ClearQueuedAudio(device_);  // the device clock fell behind
        queue_silence(QUEUE_LEAD_SECONDS);
    }
}

void AudioDevice::restart()
{
    if (device_ == 0) {
        return;
    }
    SDL_ClearQueuedAudio(device_);
    if (stream_ != nullptr) {
        // Freed without a flush, as its tail belongs to the sound being dropped; play() makes a
        // new stream.
        SDL_FreeAudioStream(stream_);
        stream_ = nullptr;
    }
    queue_silence(QUEUE_LEAD_SECONDS);
}

void AudioDevice::hold(bool held)
{
    if (device_ != 0) {
        // Pausing keeps the queue, so the sound goes on from where it stopped.
        SDL_PauseAudioDevice(device_, held ? 1 : 0);
    }
}

machine::Picoseconds AudioDevice::latency() const
{
    if (device_ == 0) {
        return 0;
    }
    // The queue's size leaves out what the device has already taken, so one buffer is added: right
    // after restart() this gives 25 + 5.3 ms.
    const double seconds = queued_seconds() + static_cast<double>(DEVICE_BUFFER_FRAMES) / DEVICE_RATE;
    return static_cast<machine::Picoseconds>(seconds * 1e12);
}

bool AudioDevice::playing_out() const { return device_ != 0 && SDL_GetQueuedAudioSize(device_) > 0; }

void AudioDevice::queue_silence(double seconds)
{
    // Cut to whole frames before the multiplication, so left and right cannot change places.
    std::vector<std::uint8_t> silence(static_cast<std::size_t>(seconds * DEVICE_RATE) * BYTES_PER_FRAME, 0);
    SDL_QueueAudio(device_, silence.data(), static_cast<Uint32>(silence.size()));
}

double AudioDevice::queued_seconds() const
{
    return static_cast<double>(SDL_GetQueuedAudioSize(device_)) / (DEVICE_RATE * BYTES_PER_FRAME);
}

void AudioDevice::move_stream_to_device()
{
    const int available = SDL_AudioStreamAvailable(stream_);
    // A short input may yield nothing yet; it stays in the stream for a later call.
    if (available <= 0) {
        return;
    }
    converted_.resize(static_cast<std::size_t>(available));
    const int got = SDL_AudioStreamGet(stream_, converted_.data(), available);
    if (got > 0) {
        SDL_QueueAudio(device_, converted_.data(), static_cast<Uint32>(got));
    }
}

}  // namespace app
