// The sound device: the card's output, resampled from the card's rate to
// the device's 48 kHz, queued a little ahead of the device, and how far
// what leaves the speaker lags the machine. It knows nothing of the
// machine: it is given samples and their rate.
#pragma once

#include <cstdint>
#include <vector>

#include <SDL.h>

#include "app/run/clock.h"

namespace app {

class AudioDevice {
public:
    // Opens the default device, unless `mute`; without one it warns once
    // on stderr and plays nothing.
    explicit AudioDevice(bool mute);
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    bool open() const { return device_ != 0; }

    // Queues `samples` (interleaved left, right) made at `rate` frames a
    // second.
    void play(const std::vector<std::int16_t>& samples, unsigned rate);
    // Drops the sound queued, so that what plays next follows from the
    // machine's time.
    void restart();
    // Holds the device (it plays silence) or lets it play again.
    void hold(bool held);
    // How far the sound that leaves the speaker now lags virtual time.
    machine::Picoseconds latency() const;
    // Whether queued sound is still to play.
    bool playing_out() const;
    // The loudness of what is queued from now on: 0 (silent) to 1 (as the
    // card made it).
    void set_gain(double gain) { gain_ = gain; }

private:
    void queue_silence(double seconds);
    double queued_seconds() const;
    void move_stream_to_device();

    bool initialised_ = false;
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioStream* stream_ = nullptr;  // resamples the card's rate to the device's
    unsigned stream_rate_ = 0;
    std::vector<std::uint8_t> converted_;
    double gain_ = 1;
    std::vector<std::int16_t> scaled_;  // the samples at the gain
};

}  // namespace app
