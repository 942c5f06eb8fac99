// The row decoder: reads one row of packed pattern data at read_pos and
// turns each entry into channel state and writes to the entry's voice.
#include "assets/asset_image.h"
#include "player/pattern_rows.h"
#include "player/player.h"
#include "player/voice.h"
#include "sound/gf1.h"

namespace {

enum : uint8_t {
    MAX_VOLUME = 64,
    LAST_ROW = 64,

    TRIGGER_NONE = 0,
    TRIGGER_START = 1,
    TRIGGER_STOP = 2,
};

constexpr uint32_t LOWEST_PERIOD = 2;
constexpr uint32_t HIGHEST_PERIOD = 65535;

uint8_t limit_volume(uint8_t volume) { return volume > MAX_VOLUME ? uint8_t{MAX_VOLUME} : volume; }

// A note start's period, kept within 2..65535 so that it fits its 16 bits
// and 96145 / period fits a 16-bit quotient; in-range notes never reach
// either limit.
uint16_t limited_period(uint32_t period)
{
    if (period < LOWEST_PERIOD) {
        period = LOWEST_PERIOD;
    }
    if (period > HIGHEST_PERIOD) {
        period = HIGHEST_PERIOD;
    }
    return static_cast<uint16_t>(period);
}

void start_note(ChannelState& ch, const InstrumentHeader& h, uint8_t note_byte)
{
    NoteScratch& n = note_scratch;
    ch.base_period = ch.period;
    ch.period = limited_period(note_period(note_byte, h.c2spd));
    ch.instrument = n.instrument;
    n.trigger = TRIGGER_START;
    n.start_addr = song_tables.sample_addrs[n.instrument];
    // A loop ends at LoopEnd, the first byte after it; a one-shot sample
    // ends on its own last byte.
    if (h.flags & INSTRUMENT_FLAG_LOOP) {
        n.loop_addr = n.start_addr + h.loop_beg;
        n.end_addr = n.start_addr + h.loop_end;
        n.voice_mode = GF1_MODE_LOOP;
    } else {
        n.loop_addr = n.start_addr;
        n.end_addr = n.start_addr + h.length - 1;
        n.voice_mode = GF1_MODE_PLAY_ONCE;
    }
}

void decode_note(ChannelState& ch, const PatternEntry& e)
{
    NoteScratch& n = note_scratch;
    n.octave = static_cast<uint8_t>(e.note >> 4);
    n.note = static_cast<uint8_t>(e.note & 0x0F);
    uint8_t instrument = e.instrument;
    if (instrument > MAX_INSTRUMENT) {
        instrument = 0;  // no such slot: as if the entry named none
    }
    if (instrument == 0) {
        n.instrument = ch.instrument;
    } else {
        n.instrument = instrument;
        ch.volume = limit_volume(song_tables.instruments[instrument].vol);
        n.volume_changed = 1;
    }
    const InstrumentHeader& h = song_tables.instruments[n.instrument];
    if (h.type != INSTRUMENT_SAMPLED) {
        return;
    }
    if (n.note == NOTE_CUT) {
        ch.volume = 0;  // the voice runs on, silent
        n.volume_changed = 1;
    } else if (n.note == NOTE_STOP) {
        n.trigger = TRIGGER_STOP;
        n.voice_mode = GF1_MODE_STOP;
    } else if (n.note <= LAST_NOTE) {
        start_note(ch, h, e.note);
    }
    // Notes 12 and 13 name no pitch and start nothing.
}

// D: fine slides act once, now, and end the effect; the others arm a slide
// of +hi (hi wins) or -lo per tick. The fine limits compare signed 8-bit.
void volume_slide(ChannelState& ch, uint8_t hi, uint8_t lo)
{
    if (hi == 0x0F) {
        const int8_t v = static_cast<int8_t>(ch.volume - lo);
        ch.volume = v < 0 ? uint8_t{0} : static_cast<uint8_t>(v);
        note_scratch.volume_changed = 1;
        ch.effect = 0;
    } else if (lo == 0x0F) {
        const int8_t v = static_cast<int8_t>(ch.volume + hi);
        ch.volume = v > MAX_VOLUME ? uint8_t{MAX_VOLUME} : static_cast<uint8_t>(v);
        note_scratch.volume_changed = 1;
        ch.effect = 0;
    } else {
        ch.step = hi != 0 ? static_cast<int16_t>(hi) : static_cast<int16_t>(-lo);
    }
}

// E and F: the step per tick for portamento down (E, +) and up (F, -).
// Information E0h..EFh is shifted right by two as a whole byte, F0h..FFh
// gives the low nibble.
int16_t porta_step(uint8_t info, bool up)
{
    const int16_t amount = up ? static_cast<int16_t>(-info) : static_cast<int16_t>(info);
    if (info < 0xE0) {
        return amount;
    }
    if (info < 0xF0) {
        return static_cast<int16_t>(amount >> 2);  // arithmetic: FE5 gives -58
    }
    const int16_t lo = static_cast<int16_t>(info & 0x0F);
    return up ? static_cast<int16_t>(-lo) : lo;
}

// G with a note: the note does not restart, it becomes the slide's target.
void tone_portamento(ChannelState& ch, uint8_t info)
{
    NoteScratch& n = note_scratch;
    if (n.trigger != TRIGGER_START) {
        return;
    }
    const uint16_t from = ch.base_period;
    const uint16_t to = ch.period;
    ch.period = from;
    ch.base_period = to;
    ch.step = static_cast<int16_t>(from) <= static_cast<int16_t>(to) ? static_cast<int16_t>(info)
                                                                     : static_cast<int16_t>(-info);
    n.trigger = TRIGGER_NONE;
}

void decode_command(ChannelState& ch, const PatternEntry& e)
{
    const uint8_t command = e.command;
    uint8_t info = e.info;
    if (info == 0) {
        info = ch.memory;  // shared by every command of the channel
    }
    ch.memory = info;
    ch.effect = command;
    const uint8_t hi = static_cast<uint8_t>(info >> 4);
    const uint8_t lo = static_cast<uint8_t>(info & 0x0F);
    switch (command) {
    case CMD_SET_SPEED:
        player_state.speed = info;
        break;
    case CMD_JUMP_TO_ORDER:
        player_state.row_counter = LAST_ROW;
        player_state.order_index = static_cast<uint8_t>(info - 1);  // wraps: B00 goes to order 0
        break;
    case CMD_PATTERN_BREAK:
        player_state.row_counter = LAST_ROW;
        break;
    case CMD_VOLUME_SLIDE:
        volume_slide(ch, hi, lo);
        break;
    case CMD_PORTA_DOWN:
    case CMD_PORTA_UP:
        ch.step = porta_step(info, command == CMD_PORTA_UP);
        break;
    case CMD_TONE_PORTA:
        tone_portamento(ch, info);
        break;
    case CMD_VIBRATO:
        ch.vib_speed = hi;
        ch.vib_depth = lo;
        ch.base_period = ch.period;
        break;
    case CMD_SAMPLE_OFFSET:
        note_scratch.start_addr += uint32_t{info} << 8;
        break;
    case CMD_SPECIAL:
        gf1_set_pan(lo);
        break;
    case CMD_DEMO_EVENT:
        // A one-slot mailbox: an event the frame loop has not taken yet
        // is never overwritten.
        if (player_state.event_mask == 0) {
            player_state.event_mask = info;
        }
        break;
    default:
        break;
    }
}

void program_voice(const ChannelState& ch)
{
    const NoteScratch& n = note_scratch;
    switch (n.trigger) {
    case TRIGGER_START:
        gf1_set_voice_mode(GF1_MODE_STOP);
        gf1_set_addresses();
        if (n.volume_changed) {
            gf1_set_volume(volume_value(ch.volume));
        }
        gf1_set_frequency(frequency_value(ch.period));
        gf1_set_voice_mode(n.voice_mode);
        break;
    case TRIGGER_STOP:
        gf1_set_voice_mode(GF1_MODE_STOP);
        break;
    default:
        if (n.volume_changed) {
            gf1_set_volume(volume_value(ch.volume));
        }
        break;
    }
}

}  // namespace

void play_row()
{
    for (ChannelState& ch : channel_states) {
        ch.effect = 0;
    }
    // An order without pattern data plays as empty rows, and once the song
    // has ended nothing is decoded at all.
    if (player_state.song_ended || player_state.read_pos == 0) {
        return;
    }
    // The rows end where the image does: past its last byte every read
    // gives 00h and read_pos stays put.
    PatternReader rows{asset_image.module, asset_image.module_length, player_state.read_pos, 0};
    PatternEntry e;
    while (read_pattern_entry(rows, e) != 0) {
        NoteScratch& n = note_scratch;
        n.what = e.what;
        n.trigger = TRIGGER_NONE;
        n.volume_changed = 0;
        n.channel = e.channel;
        gf1_select_voice(n.channel);
        ChannelState& ch = channel_states[n.channel];
        if (e.what & ENTRY_NOTE) {
            decode_note(ch, e);
        }
        if (e.what & ENTRY_VOLUME) {
            ch.volume = limit_volume(e.volume);
            n.volume_changed = 1;
        }
        if (e.what & ENTRY_COMMAND) {
            decode_command(ch, e);
        }
        program_voice(ch);
    }
    player_state.read_pos = rows.pos;
}
