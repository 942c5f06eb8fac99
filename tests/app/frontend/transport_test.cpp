// The transport on its own, against a deck that records what it is asked:
// the keys of one host frame, in the order they came, and what the run is
// asked to do for them.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/frontend/transport.h"
#include "app/run/seek.h"

namespace {

using machine::Pc;
using machine::Picoseconds;
// Times in this test are whole numbers of picoseconds, so sums such as 12 s + 5 s are exact and
// can be compared with ==.
constexpr Picoseconds SECOND = machine::PS_PER_SECOND;

// One request to the deck. The defaulted comparison covers both the kind and the time, so calls
// without a target keep at = 0, and {Call::hold} in a case's list equals the hold that the deck
// records.
struct Call {
    enum Kind { hold, release, resume, seek, go_on_to } kind;
    Picoseconds at = 0;
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Call& call)
{
    // Indexed by the value of Kind, so the names must stand in the order of the enumerators; a
    // kind added without its name here would index past the array. Google Test prints the calls
    // through this operator when two lists differ.
    const char* names[] = {"hold", "release", "resume", "seek", "go on to"};
    return out << names[call.kind] << " " << call.at;
}

// The retrace whose frame is on the display at `time`; none before the
// first.
std::optional<std::uint64_t> refresh_at(Picoseconds time)
{
    // The count below starts at refresh 0, so without this check a time before the first retrace
    // would come out as refresh 0 instead of none.
    if (time < Pc::retrace_start(0)) {
        return std::nullopt;
    }
    std::uint64_t i = 0;
    // Goes up while the next retrace has begun by `time`. Equality counts as begun, so the very
    // start of retrace 5 gives 5 and a picosecond earlier gives 4.
    while (Pc::retrace_start(i + 1) <= time) {
        ++i;
    }
    return i;
}

// A song of six orders, three rows each a tenth of a second apart, the
// orders beginning at 1, 4, 7, 10, 13 and 16 s.
std::vector<app::PlayedRow> song_rows()
{
    std::vector<app::PlayedRow> rows;
    for (std::uint8_t order = 0; order < 6; ++order) {
        for (std::uint8_t row = 0; row < 3; ++row) {
            app::PlayedRow r;
            r.played = true;
            r.order = order;
            r.row = row;
            // Multiplying before dividing by 10 keeps the tenths exact: order 3 has its rows at
            // 10.0, 10.1 and 10.2 s.
            r.time = (1 + 3 * order) * SECOND + row * SECOND / 10;
            rows.push_back(r);
        }
    }
    return rows;
}

// Records the requests in the order they come and moves no machine. The one effect it imitates is
// the display: a seek or a go_on_to changes `shown`, so a step served after a seek in the same
// host frame is counted from the frame the seek reached.
class RecordingDeck final : public app::Deck {
public:
    std::vector<Call> calls;
    std::optional<std::uint64_t> shown;
    std::vector<app::PlayedRow> rows = song_rows();

    void hold_sound(bool held) override { calls.push_back({held ? Call::hold : Call::release}); }
    void resume() override { calls.push_back({Call::resume}); }
    void seek(Picoseconds target) override
    {
        calls.push_back({Call::seek, target});
        shown = refresh_at(target);
    }
    void go_on_to(Picoseconds target) override
    {
        calls.push_back({Call::go_on_to, target});
        shown = refresh_at(target);
    }
    std::optional<std::uint64_t> shown_refresh() const override { return shown; }
    std::optional<Picoseconds> order_start(Picoseconds from, int direction) override
    {
        // The real search runs over the made-up rows, so the page keys are tested together with
        // it. From 12 s, inside order 3, the next beginning is 13 s and the one before the playing
        // order's is 7 s.
        return app::order_start(rows, from, direction);
    }
};

// Keys as the window passes them on: Space ' ', Left 'L' (5 s) and 'l'
// (1 s, with Shift), Right 'R' and 'r', Home 'H', PageDown 'D', PageUp 'U',
// ',' and '.'.
void press(app::Transport& transport, const std::string& keys)
{
    // No deck is passed in here: the keys change only the transport, and what they add up to
    // reaches the deck when the test calls serve.
    for (char key : keys) {
        switch (key) {
        case ' ':
            transport.toggle_pause();
            break;
        case 'L':
            transport.jump_back(5 * SECOND);
            break;
        case 'l':
            transport.jump_back(SECOND);
            break;
        case 'R':
            transport.jump_on(5 * SECOND);
            break;
        case 'r':
            transport.jump_on(SECOND);
            break;
        case 'H':
            transport.go_to_start();
            break;
        // 'E' stands for the End key.
        case 'E':
            transport.go_to_end();
            break;
        case 'D':
            transport.next_order();
            break;
        case 'U':
            transport.previous_order();
            break;
        case ',':
            transport.step_back();
            break;
        case '.':
            transport.step_on();
            break;
        default:
            // FAIL() returns from this function alone, which therefore has to return void; the
            // test still serves the keys pressed before the unknown one.
            FAIL() << "no key " << key;
        }
    }
}

TEST(Transport, TheKeysOfOneHostFrameMoveTheRunAsTheyAsk)
{
    // 12 s lies in order 3, which begins at 10 s, with two orders after it and three before, so
    // the page keys have room to move and also an end to run into.
    const Picoseconds at = 12 * SECOND;
    // The dereference needs 12 s to be at or after the first retrace, and the case with three ','
    // needs at least three refreshes before this one.
    const std::uint64_t shown = *refresh_at(at);
    // The state before one host frame, the keys pressed in it, and what must hold after one serve.
    // The calls are compared as a whole list, so an extra call or another order fails the case.
    struct Case {
        const char* name;
        bool paused;
        std::optional<std::uint64_t> shown;  // the refresh on the display
        const char* keys;
        std::vector<Call> calls;
        bool paused_after;
        Picoseconds moment_after;
    };
    // Moves collapse into one call: "RRl" is 12 + 5 + 5 - 1 = 21 s, a single seek. Limits apply
    // key by key, not to the sum: from refresh 2, ",,,," stops at 0 and '.' then gives 1, where a
    // plain sum would give -1. The net direction of the steps picks the call: go_on_to for a later
    // refresh, seek for an earlier one, nothing for the same one. Steps count only while paused at
    // that point in the keys, so " .. ," moves two on and drops the ','.
    const Case cases[] = {
        {"Space pauses and holds the sound", false, shown, " ", {{Call::hold}}, true, at},
        {"Space plays on from the machine's time", true, shown, " ", {{Call::release}, {Call::resume}}, false, at},
        {"two presses of Space cancel", false, shown, "  ", {}, false, at},
        {"seeks add up from the moment", false, shown, "RRl", {{Call::seek, 21 * SECOND}}, false, 21 * SECOND},
        {"a seek back stops at the start", false, shown, "LLL", {{Call::seek, 0}}, false, 0},
        {"Home, then on from the start", false, shown, "RHr", {{Call::seek, SECOND}}, false, SECOND},
        {"End: past the end of any run",
         false,
         shown,
         "E",
         {{Call::seek, app::Transport::PAST_THE_END}},
         false,
         app::Transport::PAST_THE_END},
        {"End, then Home: the start", true, shown, "EH", {{Call::seek, 0}}, true, 0},
        {"the pause comes before the seek",
         false,
         shown,
         "R ",
         {{Call::hold}, {Call::seek, 17 * SECOND}},
         true,
         17 * SECOND},
        {"a step while playing does nothing", false, shown, ".", {}, false, at},
        {"'.' goes on a refresh in the same run",
         true,
         shown,
         ".",
         {{Call::go_on_to, Pc::retrace_start(shown + 1)}},
         true,
         Pc::retrace_start(shown + 1)},
        {"',' goes back a refresh by a seek",
         true,
         shown,
         ",",
         {{Call::seek, Pc::retrace_start(shown - 1)}},
         true,
         Pc::retrace_start(shown - 1)},
        {"a step after Space counts",
         false,
         shown,
         " .",
         {{Call::hold}, {Call::go_on_to, Pc::retrace_start(shown + 1)}},
         true,
         Pc::retrace_start(shown + 1)},
        {"a step before Space does not", false, shown, ". ", {{Call::hold}}, true, at},
        {"the step goes on from the seek",
         true,
         shown,
         "R.",
         {{Call::seek, 17 * SECOND}, {Call::go_on_to, Pc::retrace_start(*refresh_at(17 * SECOND) + 1)}},
         true,
         Pc::retrace_start(*refresh_at(17 * SECOND) + 1)},
        {"',' stays at the first refresh", true, 0, ",", {}, true, at},
        {"'.' before the first frame goes to it",
         true,
         std::nullopt,
         ".",
         {{Call::go_on_to, Pc::retrace_start(0)}},
         true,
         Pc::retrace_start(0)},
        {"',' before the first frame does nothing", true, std::nullopt, ",", {}, true, at},
        {"PageDown: the next order's beginning", false, shown, "D", {{Call::seek, 13 * SECOND}}, false, 13 * SECOND},
        {"PageDown twice: two orders on", false, shown, "DD", {{Call::seek, 16 * SECOND}}, false, 16 * SECOND},
        {"PageDown past the last order stays at its beginning",
         false,
         shown,
         "DDD",
         {{Call::seek, 16 * SECOND}},
         false,
         16 * SECOND},
        {"PageUp: the order before the one playing", false, shown, "U", {{Call::seek, 7 * SECOND}}, false, 7 * SECOND},
        {"PageUp in the first order: its beginning", false, shown, "UUUUU", {{Call::seek, SECOND}}, false, SECOND},
        {"PageDown, then a second back", true, shown, "Dl", {{Call::seek, 12 * SECOND}}, true, 12 * SECOND},
        {"PageDown from a seek", false, shown, "LD", {{Call::seek, 10 * SECOND}}, false, 10 * SECOND},
        {"PageDown, then a step",
         true,
         shown,
         "D.",
         {{Call::seek, 13 * SECOND}, {Call::go_on_to, Pc::retrace_start(*refresh_at(13 * SECOND) + 1)}},
         true,
         Pc::retrace_start(*refresh_at(13 * SECOND) + 1)},
        {"every '.' of a host frame is a step",
         true,
         shown,
         "....",
         {{Call::go_on_to, Pc::retrace_start(shown + 4)}},
         true,
         Pc::retrace_start(shown + 4)},
        {"every ',' of a host frame is a step",
         true,
         shown,
         ",,,",
         {{Call::seek, Pc::retrace_start(shown - 3)}},
         true,
         Pc::retrace_start(shown - 3)},
        {"steps back and on add up in order",
         true,
         shown,
         ",,.",
         {{Call::seek, Pc::retrace_start(shown - 1)}},
         true,
         Pc::retrace_start(shown - 1)},
        {"steps that come back ask nothing", true, shown, "..,,", {}, true, at},
        {"steps back stop at the first refresh, then go on",
         true,
         2,
         ",,,,.",
         {{Call::seek, Pc::retrace_start(1)}},
         true,
         Pc::retrace_start(1)},
        {"before the first frame, '.' twice goes to the second",
         true,
         std::nullopt,
         "..",
         {{Call::go_on_to, Pc::retrace_start(1)}},
         true,
         Pc::retrace_start(1)},
        {"a step after Space plays again does not count",
         true,
         shown,
         " .",
         {{Call::release}, {Call::resume}},
         false,
         at},
        {"steps on both sides of a second Space",
         false,
         shown,
         " .. ,",
         {{Call::go_on_to, Pc::retrace_start(shown + 2)}},
         false,
         Pc::retrace_start(shown + 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::Transport transport;
        RecordingDeck deck;
        // A new transport is playing, so a paused case first gets there by a Space served on its
        // own. The hold this records is cleared below, before the keys under test.
        if (c.paused) {
            transport.toggle_pause();
            transport.serve(deck);
        }
        transport.set_moment(at);
        deck.calls.clear();
        // Set apart from the moment, so a case can put refresh 0, 2 or none on the display while
        // the moment stays 12 s; a ',' that does nothing must then leave 12 s unchanged.
        deck.shown = c.shown;
        press(transport, c.keys);
        transport.serve(deck);
        EXPECT_EQ(deck.calls, c.calls);
        EXPECT_EQ(transport.paused(), c.paused_after);
        EXPECT_EQ(transport.moment(), c.moment_after);

        // What was asked is served once.
        deck.calls.clear();
        // A second serve without keys has to be silent, or a seek would be repeated in each host
        // frame.
        transport.serve(deck);
        EXPECT_TRUE(deck.calls.empty());
    }
}

}  // namespace
