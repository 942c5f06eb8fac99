// Watches a run from the host for the people who sync art with the music:
// which row fired which command X event, on which channel, and where the
// text cursor stood once the frame loop had acted on it; and, for the sync
// view, the note and instrument each channel last started. It listens at
// the timer interrupt only, so it never changes what the demo computes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "control/events.h"
#include "machine/pc.h"

namespace app {

// What a glyph request the frame loop took came to: a glyph drawn, or the
// cursor on the page's end mark "$" or the script's end "g"; `nothing` past
// the script. `none` for an event without the glyph bit, or one dropped.
enum class GlyphOutcome : std::uint8_t { none, drawn, page_end, script_end, nothing };

// One command X on a played row.
struct SyncEvent {
    machine::Picoseconds time = 0;  // the timer interrupt that played the row
    std::uint64_t tick = 0;         // that interrupt's number since the music started, from 1
    std::uint64_t frame = 0;        // frame loop passes begun by then
    std::uint8_t order = 0;
    std::uint8_t pattern = 0;
    std::uint8_t row = 0;  // 0..63
    std::uint8_t channel = 0;
    std::uint8_t bits = 0;  // the information byte (the channel's last one for 0)
    // Stored in the one-slot mailbox; false when an earlier event still
    // waited there (or the byte was 0) and this one was dropped.
    bool taken = false;
    // The text cursor once the frame loop had finished the pass that took
    // the event; for a dropped one, the cursor when the row played.
    std::uint16_t text_pos = 0;
    std::uint16_t text_x = 0;
    std::uint16_t text_y = 0;
    GlyphOutcome glyph = GlyphOutcome::none;
};

// What a channel last started: a note byte of the module (octave in the
// high nibble) and an instrument, or none yet.
struct ChannelNote {
    bool started = false;
    std::uint8_t note = 0;
    std::uint8_t instrument = 0;
};

// A row the song played.
struct PlayedRow {
    bool played = false;     // none yet
    std::uint64_t tick = 0;  // the timer interrupt that played it, from 1
    std::uint8_t order = 0;
    std::uint8_t pattern = 0;
    std::uint8_t row = 0;           // 0..63
    machine::Picoseconds time = 0;  // of that timer interrupt
};

// The outcome of a glyph request that began with the cursor at script
// position `from` and ended at `to`.
GlyphOutcome glyph_outcome(std::uint16_t from, std::uint16_t to);

// The events' names, lowest bit first (control/events.h: event_bit_names,
// and the sync view's event_labels) ("beat", "next texture", "glyph",
// "page", "resume"); bits above them are named by their value.
std::vector<const char*> event_names(std::uint8_t bits);

class SyncProbe {
public:
    // Starts listening to `pc`'s timer interrupts (replacing any other
    // interrupt listener) until destroyed.
    explicit SyncProbe(machine::Pc& pc);
    ~SyncProbe();
    SyncProbe(const SyncProbe&) = delete;
    SyncProbe& operator=(const SyncProbe&) = delete;

    // Gives every event still waiting for the frame loop the cursor as it
    // stands: call once the run has ended.
    void finish();

    const std::vector<SyncEvent>& events() const { return events_; }
    const std::array<ChannelNote, 32>& notes() const { return notes_; }
    const PlayedRow& last_row() const { return last_row_; }
    // Every row the song played, in the order played.
    const std::vector<PlayedRow>& rows() const { return rows_; }
    // Timer interrupts since the probe began listening, the moment of the
    // last one and the time from the one before it (0 before two).
    std::uint64_t ticks() const { return ticks_; }
    machine::Picoseconds last_tick_time() const { return last_tick_time_; }
    machine::Picoseconds tick_period() const { return tick_period_; }

    // What the probe had seen at a moment of the run, for going back there
    // (or on, to a moment it has seen before): its history is that of the
    // run, so the lists take their lengths then; the event still waiting for
    // the frame loop is kept as it stood. A mark made by default is the probe's state before any tick.
    struct Mark {
        std::size_t events = 0;
        std::size_t rows = 0;
        std::array<ChannelNote, 32> notes{};
        PlayedRow last_row;
        std::uint64_t ticks = 0;
        machine::Picoseconds last_tick_time = 0;
        machine::Picoseconds tick_period = 0;
        bool waiting = false;
        std::size_t waiting_index = 0;
        std::uint16_t waiting_from = 0;
        SyncEvent waiting_event;
        bool consumed = false;
        std::uint64_t consumed_pass = 0;
    };
    Mark mark() const;
    void rewind(const Mark& mark);

private:
    void before_interrupt();
    void note_tick();
    void note_taken(std::size_t first_new);
    void after_interrupt();
    void resolve();

    machine::Pc& pc_;
    std::vector<SyncEvent> events_;
    std::array<ChannelNote, 32> notes_{};
    PlayedRow last_row_;
    std::vector<PlayedRow> rows_;
    // The longest histories seen before a rewind cut them back.
    std::vector<SyncEvent> longest_events_;
    std::vector<PlayedRow> longest_rows_;
    std::uint64_t ticks_ = 0;
    machine::Picoseconds last_tick_time_ = 0;
    machine::Picoseconds tick_period_ = 0;
    // The taken event waiting for the frame loop, if any.
    bool waiting_ = false;
    std::size_t waiting_index_ = 0;
    std::uint16_t waiting_from_ = 0;  // the cursor when its row played
    bool consumed_ = false;
    std::uint64_t consumed_pass_ = 0;
};

}  // namespace app
