#include "app/run/sync_probe.h"

#include <algorithm>

#include "control/demo.h"
#include "player/pattern_rows.h"
#include "player/player.h"

namespace app {

std::vector<const char*> event_names(std::uint8_t bits)
{
    std::vector<const char*> out;
    for (int i = 0; i < 8; ++i) {
        if (bits & (1u << i)) {
            out.push_back(event_bit_names[i]);
        }
    }
    return out;
}

SyncProbe::SyncProbe(machine::Pc& pc) : pc_(pc)
{
    pc_.set_interrupt_listener([this](bool entering) {
        if (entering) {
            before_interrupt();
        }
    });
}

SyncProbe::~SyncProbe() { pc_.set_interrupt_listener(nullptr); }

SyncProbe::Mark SyncProbe::mark() const
{
    Mark m;
    m.events = events_.size();
    m.rows = rows_.size();
    m.notes = notes_;
    m.last_row = last_row_;
    m.ticks = ticks_;
    m.last_tick_time = last_tick_time_;
    m.tick_period = tick_period_;
    m.waiting = waiting_;
    m.waiting_index = waiting_index_;
    m.waiting_from = waiting_from_;
    if (waiting_) {
        m.waiting_event = events_[waiting_index_];
    }
    m.consumed = consumed_;
    m.consumed_pass = consumed_pass_;
    return m;
}

void SyncProbe::rewind(const Mark& m)
{
    // Every history is the start of the one run's: the longest seen holds
    // any mark's, ahead of the present one or behind it.
    const auto cut = [](auto& now, auto& longest, std::size_t length) {
        if (now.size() >= longest.size()) {
            longest.swap(now);
        }
        now.assign(longest.begin(), longest.begin() + static_cast<std::ptrdiff_t>(std::min(length, longest.size())));
    };
    cut(events_, longest_events_, m.events);
    cut(rows_, longest_rows_, m.rows);
    notes_ = m.notes;
    last_row_ = m.last_row;
    ticks_ = m.ticks;
    last_tick_time_ = m.last_tick_time;
    tick_period_ = m.tick_period;
    waiting_ = m.waiting && m.waiting_index < events_.size();
    waiting_index_ = m.waiting_index;
    waiting_from_ = m.waiting_from;
    if (waiting_) {
        events_[waiting_index_] = m.waiting_event;
    }
    consumed_ = m.consumed;
    consumed_pass_ = m.consumed_pass;
}

void SyncProbe::finish()
{
    if (waiting_) {
        SyncEvent& e = events_[waiting_index_];
        e.text_pos = text_cursor.text_pos;
        e.text_x = text_cursor.text_x;
        e.text_y = text_cursor.text_y;
        if (e.bits & EV_GLYPH) {
            e.glyph = glyph_outcome(waiting_from_, e.text_pos);
        }
        waiting_ = false;
    }
}

void SyncProbe::note_tick()
{
    const machine::Picoseconds now = pc_.now();
    tick_period_ = ticks_ > 1 ? now - last_tick_time_ : 0;
    last_tick_time_ = now;
}

// The frame loop takes the mailbox's event in one pass and has acted on it
// fully (glyph drawn) once the next pass has begun.
void SyncProbe::resolve()
{
    if (!waiting_) {
        return;
    }
    if (!consumed_ && player_state.event_mask == 0) {
        consumed_ = true;
        consumed_pass_ = frame_passes;
    }
    if (consumed_ && frame_passes > consumed_pass_) {
        finish();
    }
}

// Runs before the timer handler: when this tick plays a row, reads the row
// as the decoder will and notes its command X entries.
void SyncProbe::before_interrupt()
{
    ++ticks_;
    note_tick();
    resolve();
    const PlayerState& p = player_state;
    if (p.song_ended || static_cast<std::uint8_t>(p.tick + 1) < p.speed) {
        return;
    }
    last_row_.played = true;
    last_row_.tick = ticks_;
    last_row_.order = p.order_index;
    last_row_.pattern = song_tables.orders[p.order_index];
    last_row_.row = static_cast<std::uint8_t>(p.row_counter - 1);
    last_row_.time = pc_.now();
    rows_.push_back(last_row_);
    if (p.read_pos == 0) {
        return;  // a pattern without data: empty rows
    }
    std::uint8_t memory[CHANNEL_COUNT];
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        memory[c] = channel_states[c].memory;
    }
    const std::size_t first_new = events_.size();
    std::uint8_t mailbox = p.event_mask;
    PatternReader rows{asset_image.module, asset_image.module_length, p.read_pos, 0};
    PatternEntry entry;
    while (read_pattern_entry(rows, entry) != 0) {
        const std::uint8_t channel = entry.channel;
        if (entry.what & ENTRY_NOTE) {
            ChannelNote& n = notes_[channel];
            n.started = true;
            n.note = entry.note;
            if (entry.instrument != 0) {
                n.instrument = entry.instrument;
            }
        }
        if ((entry.what & ENTRY_COMMAND) == 0) {
            continue;
        }
        std::uint8_t info = entry.info;
        if (info == 0) {
            info = memory[channel];
        }
        memory[channel] = info;
        if (entry.command != CMD_DEMO_EVENT) {
            continue;
        }
        SyncEvent e;
        e.time = pc_.now();
        e.tick = ticks_;
        e.frame = frame_passes;
        e.order = p.order_index;
        e.pattern = song_tables.orders[p.order_index];
        e.row = static_cast<std::uint8_t>(p.row_counter - 1);
        e.channel = channel;
        e.bits = info;
        e.taken = mailbox == 0 && info != 0;
        if (e.taken) {
            finish();  // an event the frame loop took but has not finished
            mailbox = info;
            waiting_ = true;
            waiting_index_ = events_.size();
            consumed_ = false;
        } else {
            e.text_pos = text_cursor.text_pos;
            e.text_x = text_cursor.text_x;
            e.text_y = text_cursor.text_y;
        }
        events_.push_back(e);
    }
    note_taken(first_new);
}

// Where the cursor stood when the row with the event now waiting played,
// if that row was this tick's: the glyph request starts there.
void SyncProbe::note_taken(std::size_t first_new)
{
    if (waiting_ && waiting_index_ >= first_new) {
        waiting_from_ = text_cursor.text_pos;
    }
}

GlyphOutcome glyph_outcome(std::uint16_t from, std::uint16_t to)
{
    auto byte = [](std::uint16_t pos) -> std::uint8_t {
        return pos < sizeof asset_image.script ? asset_image.script[pos] : 0;
    };
    if (to > from && byte(to - 1) >= 'A' && byte(to - 1) <= 'Z') {
        return GlyphOutcome::drawn;
    }
    if (byte(to) == '$') {
        return GlyphOutcome::page_end;
    }
    if (byte(to) == 'g') {
        return GlyphOutcome::script_end;
    }
    return GlyphOutcome::nothing;
}

}  // namespace app
