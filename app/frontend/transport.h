// Pause, seek and step: what the keys ask for between two host frames, and
// the moment the window shows. The transport decides where the run goes;
// the deck it is given moves the run and the sound there.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/run/clock.h"

namespace app {

// The run as the transport moves it.
class Deck {
public:
    virtual ~Deck() = default;
    // Holds the sound while paused, or lets it play again.
    virtual void hold_sound(bool held) = 0;
    // Playing again after a pause: the sound and virtual time go on from
    // the machine's time.
    virtual void resume() = 0;
    // A fresh run from power-on to `target`, shown from there.
    virtual void seek(machine::Picoseconds target) = 0;
    // Forward in the same run: the machine goes on to `target` if it is not
    // there yet, and the sound on the way is dropped (the window is paused).
    virtual void go_on_to(machine::Picoseconds target) = 0;
    // The number since power-on of the retrace whose frame is shown; none
    // before the first frame.
    virtual std::optional<std::uint64_t> shown_refresh() const = 0;
    // Where the song's next order (`direction` +1) or previous one (-1)
    // from `from` begins; none when the song has no such order. A seek to
    // the moment given follows.
    virtual std::optional<machine::Picoseconds> order_start(machine::Picoseconds from, int direction) = 0;
};

class Transport {
public:
    // Space.
    void toggle_pause() { requests_.push_back({Request::pause, 0}); }
    // Left and Right: `by` back or on from the moment, or from the seek
    // asked for before in the same host frame; never before the start.
    void jump_back(machine::Picoseconds by) { requests_.push_back({Request::back, by}); }
    void jump_on(machine::Picoseconds by) { requests_.push_back({Request::on, by}); }
    // Home and End. The end is a seek past any run's end: the run is
    // held there, paused on its last refresh.
    void go_to_start() { requests_.push_back({Request::start, 0}); }
    void go_to_end() { requests_.push_back({Request::end, 0}); }
    static constexpr machine::Picoseconds PAST_THE_END = machine::Picoseconds{1} << 60;
    // PageDown and PageUp: to the beginning of the song's next or previous
    // order, from the moment or the seek asked for before.
    void next_order() { requests_.push_back({Request::next_order, 0}); }
    void previous_order() { requests_.push_back({Request::previous_order, 0}); }
    // ',' and '.': one refresh back or on while paused (or with the pause
    // asked for before in the same host frame). Every press is one step.
    void step_back() { requests_.push_back({Request::step_back, 0}); }
    void step_on() { requests_.push_back({Request::step_on, 0}); }

    // Serves what was asked since the last call, in this order: the pause,
    // then the seek, then the steps, one after the other in the order they
    // came (the run goes once to where they lead).
    void serve(Deck& deck);

    // The run is at its end: paused there, the sound held.
    void hold(Deck& deck)
    {
        if (!paused_) {
            paused_ = true;
            deck.hold_sound(true);
        }
    }

    bool paused() const { return paused_; }
    // The virtual time the picture belongs to: the machine's time less the
    // sound's latency while playing (the window sets it then), held while
    // paused, the target after a seek or a step.
    machine::Picoseconds moment() const { return moment_; }
    void set_moment(machine::Picoseconds moment) { moment_ = moment; }

private:
    struct Request {
        enum Kind { pause, back, on, start, end, next_order, previous_order, step_back, step_on } kind;
        machine::Picoseconds by;
    };
    // What the requests of one host frame come to.
    struct Plan {
        bool toggle = false;
        std::optional<machine::Picoseconds> seek;
        std::vector<int> steps;  // -1 or +1 each, in the order pressed
    };
    Plan plan(Deck& deck) const;
    void step(Deck& deck, const std::vector<int>& steps);

    std::vector<Request> requests_;  // in the order the keys came
    bool paused_ = false;
    machine::Picoseconds moment_ = 0;
};

}  // namespace app
