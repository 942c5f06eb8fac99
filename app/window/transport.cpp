/*
 * Folds the requests gathered since the last call into one plan, then carries it out on the deck:
 * pause first, then at most one seek, then at most one step. The order matters, as a step starts
 * from the refresh shown after the seek.
 */
#include "app/window/transport.h"

namespace app {

Transport::Plan Transport::plan() const
{
    Plan plan;
    for (const Request& request : requests_) {
        // Jumps build on each other: from 3 s, back 5 s stops at 0, and on 5 s then lands at 5 s.
        const machine::Picoseconds from = plan.seek.value_or(moment_);
        switch (request.kind) {
        case Request::pause:
            plan.toggle = !plan.toggle;  // two presses in a host frame cancel
            break;
        case Request::back:
            plan.seek = from > request.by ? from - request.by : 0;
            break;
        case Request::on:
            plan.seek = from + request.by;
            break;
        case Request::start:
            plan.seek = 0;
            break;
        case Request::step_back:
        case Request::step_on:
            // A step counts while paused or about to be; of the steps of
            // one host frame the last one counts.
            if (paused_ || plan.toggle) {
                plan.step = request.kind == Request::step_on ? 1 : -1;
            }
            break;
        }
    }
    return plan;
}

void Transport::serve(Deck& deck)
{
    const Plan plan = this->plan();
    requests_.clear();
    if (plan.toggle) {
        paused_ = !paused_;
        deck.hold_sound(paused_);
        if (!paused_) {
            deck.resume();
        }
    }
    if (plan.seek) {
        deck.seek(*plan.seek);
        // Updated before the step, which asks the deck what is shown.
        moment_ = *plan.seek;
    }
    if (plan.step != 0) {
        step(deck, plan.step);
    }
}

void Transport::step(Deck& deck, int direction)
{
    const std::optional<std::uint64_t> shown = deck.shown_refresh();
    // Nothing is shown before the first refresh, so only a step forward has somewhere to go.
    if (!shown) {
        if (direction > 0) {
            moment_ = machine::Pc::retrace_start(0);
            deck.go_on_to(moment_);
        }
        return;
    }
    if (direction > 0) {
        moment_ = machine::Pc::retrace_start(*shown + 1);
        deck.go_on_to(moment_);
    } else if (*shown > 0) {
        // Going back needs a seek, while a step forward merely runs on; at refresh 0 a step back
        // does nothing.
        moment_ = machine::Pc::retrace_start(*shown - 1);
        deck.seek(moment_);
    }
}

} // namespace app
