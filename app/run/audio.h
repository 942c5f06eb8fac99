// The card's output on its way to files and devices, kept apart from the
// synthesis: the capture pulls interleaved 16-bit stereo frames from the card
// after every slice of virtual time and hands them on here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace app {

// Receives the card's output at one fixed rate.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Called once, before the first write.
    virtual void start(unsigned rate) = 0;
    // `count` interleaved left, right frames.
    virtual void write(const std::int16_t* frames, std::size_t count) = 0;
};

// Passes the card's output on at one rate: the rate the card runs at once
// the music has started. The card changes its rate when the demo sets its
// number of active voices, while it is still held silent; what it produced
// before the rate settled is converted to the settled rate sample by nearest
// sample, so that the stream's sample times match virtual time.
class AudioCollector {
public:
    void add_sink(AudioSink* sink) { sinks_.push_back(sink); }

    // Frames the card produced at `rate` since the last call.
    void add(unsigned rate, const std::vector<std::int16_t>& frames);
    // Fixes the stream's rate: that of the latest frames, or `fallback`
    // when there were none. Starts the sinks and sends what was held.
    void settle(unsigned fallback);
    bool settled() const { return rate_ != 0; }
    unsigned rate() const { return rate_; }
    std::uint64_t frames_sent() const { return sent_; }

private:
    struct Held {
        unsigned rate;
        std::vector<std::int16_t> frames;
    };
    void send(unsigned rate, const std::vector<std::int16_t>& frames);

    std::vector<AudioSink*> sinks_;
    std::vector<Held> held_;
    unsigned rate_ = 0;
    std::uint64_t sent_ = 0;
    // Conversion position for frames at a rate other than the stream's.
    unsigned convert_from_ = 0;
    std::uint64_t convert_in_ = 0;
    std::vector<std::int16_t> converted_;
};

}  // namespace app
