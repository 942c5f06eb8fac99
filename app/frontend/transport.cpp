#include "app/frontend/transport.h"

#include "app/run/session.h"

namespace app {

Transport::Plan Transport::plan(Deck& deck) const
{
    Plan plan;
    for (const Request& request : requests_) {
        // Whether the window is paused at this point of the keys.
        const bool paused = paused_ != plan.toggle;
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
        case Request::end:
            plan.seek = PAST_THE_END;
            break;
        case Request::next_order:
        case Request::previous_order:
            if (std::optional<machine::Picoseconds> at =
                    deck.order_start(from, request.kind == Request::next_order ? 1 : -1)) {
                plan.seek = at;
            }
            break;
        case Request::step_back:
        case Request::step_on:
            // A step counts while paused, or once the pause was asked for
            // before it in the same host frame.
            if (paused) {
                plan.steps.push_back(request.kind == Request::step_on ? 1 : -1);
            }
            break;
        }
    }
    return plan;
}

void Transport::serve(Deck& deck)
{
    const Plan plan = this->plan(deck);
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
        moment_ = *plan.seek;
    }
    if (!plan.steps.empty()) {
        step(deck, plan.steps);
    }
}

// Each step goes one refresh on, or back but not before the first; before
// the first frame a step on goes to it and a step back stays. The run then
// goes once to the refresh the steps lead to: on in the same run, back by
// a seek.
void Transport::step(Deck& deck, const std::vector<int>& steps)
{
    const std::optional<std::uint64_t> shown = deck.shown_refresh();
    std::optional<std::uint64_t> to = shown;
    for (int direction : steps) {
        if (direction > 0) {
            to = to ? *to + 1 : 0;
        } else if (to && *to > 0) {
            --*to;
        }
    }
    if (!to || to == shown) {
        return;
    }
    moment_ = machine::Pc::retrace_start(*to);
    if (!shown || *to > *shown) {
        deck.go_on_to(moment_);
    } else {
        deck.seek(moment_);
    }
}

}  // namespace app
