/*
 * Blocks wait in arrival order until a rate is fixed, then go to the sinks directly, or through a
 * nearest-sample conversion when their own rate differs. Settling starts the sinks before it sends
 * the backlog, and later blocks take the same path without waiting.
 */
#include "app/run/audio.h"

namespace app {

void AudioCollector::add(unsigned rate, const std::vector<std::int16_t>& frames)
{
    if (frames.empty()) {
        return;
    }
    if (!settled()) {
        if (!held_.empty() && held_.back().rate == rate) {
            held_.back().frames.insert(held_.back().frames.end(), frames.begin(), frames.end());
        } else {
            held_.push_back(Held{rate, frames});
        }
        return;
    }
    send(rate, frames);
}

void AudioCollector::settle(unsigned fallback)
{
    if (settled()) {
        return;
    }
    // Set before the loops below, since send() compares with it and divides by it.
    rate_ = held_.empty() ? fallback : held_.back().rate;
    for (AudioSink* sink : sinks_) {
        sink->start(rate_);
    }
    for (const Held& held : held_) {
        send(held.rate, held.frames);
    }
    held_.clear();
    held_.shrink_to_fit();
}

void AudioCollector::send(unsigned rate, const std::vector<std::int16_t>& frames)
{
    const std::int16_t* data = frames.data();
    std::size_t count = frames.size() / 2;
    if (rate != rate_) {
        // Output frame j of this run at the other rate takes input frame
        // floor(j · rate / rate_), counted from where the run began.
        if (rate != convert_from_) {
            convert_from_ = rate;
            convert_in_ = 0;
        }
        // Both bounds round up, so consecutive blocks neither repeat nor skip an output frame:
        // three frames from 40000 to 20000 give outputs 0 and 1, and the next block begins at 2.
        std::uint64_t out_begin = (convert_in_ * rate_ + rate - 1) / rate;
        std::uint64_t out_end = ((convert_in_ + count) * rate_ + rate - 1) / rate;
        converted_.clear();
        for (std::uint64_t j = out_begin; j < out_end; ++j) {
            std::uint64_t i = j * rate / rate_ - convert_in_;
            converted_.push_back(data[i * 2]);
            converted_.push_back(data[i * 2 + 1]);
        }
        convert_in_ += count;
        data = converted_.data();
        count = converted_.size() / 2;
    }
    for (AudioSink* sink : sinks_) {
        sink->write(data, count);
    }
    sent_ += count;
}

}  // namespace app
