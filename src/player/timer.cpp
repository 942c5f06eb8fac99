// The timer interrupt at 50 Hz and the song sequencing it drives: ticks
// counted by speed, 64 rows to a pattern, patterns in order-list order, and
// the previous handler called at its own 18.2 Hz average.
#include "player/timer.h"

#include "platform/pc.h"
#include "player/player.h"
#include "sound/gf1.h"

FarPointer old_timer_vector;
uint16_t timer_divisor;
uint16_t chain_accumulator;

namespace {

enum : uint8_t {
    TIMER_VECTOR = 0x08,
    PIT_MODE_2 = 0x34,  // channel 0, low byte then high byte, rate generator, binary
    END_OF_INTERRUPT = 0x20,
    ROWS_PER_PATTERN = 64,
};

enum : uint16_t {
    PIC_COMMAND = 0x20,
    PIT_CONTROL = 0x43,
    PIT_CHANNEL_0 = 0x40,
    DIVISOR_50HZ = 23863,  // 1,193,182 Hz / 23863 = 50.0013 ticks a second
};

void program_pit(uint16_t divisor)
{
    port_out8(PIT_CONTROL, PIT_MODE_2);
    port_out8(PIT_CHANNEL_0, static_cast<uint8_t>(divisor & 0xFF));
    port_out8(PIT_CHANNEL_0, static_cast<uint8_t>(divisor >> 8));
}

// Where the packed rows of pattern p begin; 0 for a pattern without stored
// data, which play_row then plays as empty rows.
uint16_t pattern_start(uint8_t pattern) { return static_cast<uint16_t>(song_tables.pattern_offsets[pattern] & 0xFFFF); }

void stop_all_voices()
{
    for (uint8_t v = 0; v < CHANNEL_COUNT; ++v) {
        gf1_select_voice(v);
        gf1_set_voice_mode(GF1_MODE_STOP);
    }
}

// The song is over: it holds in silence. No row is decoded or counted any
// more, and the effects that the last row armed end here, so the ticks
// between rows leave the stopped voices and the channels alone.
void end_song()
{
    player_state.song_ended = 1;
    for (ChannelState& ch : channel_states) {
        ch.effect = 0;
    }
    stop_all_voices();
}

}  // namespace

void start_music()
{
    for (uint8_t v = 0; v < CHANNEL_COUNT; ++v) {
        gf1_select_voice(v);
        gf1_set_pan(static_cast<uint8_t>(song_tables.header[S3M_CHANNEL_SETTINGS + v] & 0x0F));
    }
    player_state.speed = song_tables.header[S3M_INITIAL_SPEED];
    const uint8_t first = song_tables.orders[0];
    if (first == ORDER_END) {
        end_song();  // an empty song: it holds from the first tick on
    } else {
        player_state.read_pos = pattern_start(first);
    }
    hook_timer();
}

void stop_music()
{
    unhook_timer();
    stop_all_voices();
}

void hook_timer()
{
    old_timer_vector = dos_get_vector(TIMER_VECTOR);
    dos_set_vector(TIMER_VECTOR, interrupt_entry(timer_handler));
    // The PIT counts nothing from its control word until the new count is
    // in, so no tick meets the divisor before it is programmed.
    timer_divisor = DIVISOR_50HZ;
    program_pit(timer_divisor);
}

// Divisor 0 counts as 65536: the standard 18.2 Hz.
void unhook_timer()
{
    dos_set_vector(TIMER_VECTOR, old_timer_vector);
    program_pit(0);
}

// Runs with interrupts disabled from start to end, the chained handler
// included; the interrupt entry around it saves the registers and its
// return restores the interrupt flag.
void timer_handler()
{
    disable_interrupts();
    player_state.tick = static_cast<uint8_t>(player_state.tick + 1);
    if (player_state.tick >= player_state.speed) {
        advance_row();
        player_state.tick = 0;
    } else {
        update_effects();
    }
    // The previous handler runs timer_divisor times in every 65536 ticks,
    // which is the rate it had at divisor 65536. It sends its own end of
    // interrupt.
    uint32_t sum = uint32_t{chain_accumulator} + timer_divisor;
    chain_accumulator = static_cast<uint16_t>(sum & 0xFFFF);
    if (sum > 0xFFFF) {
        call_interrupt_handler(old_timer_vector);
    } else {
        port_out8(PIC_COMMAND, END_OF_INTERRUPT);
    }
}

// The order list holds the end marker in every entry from OrdNum on, so an
// order index past the list, or a B target beyond it, ends the song too.
void advance_row()
{
    if (player_state.song_ended) {
        return;
    }
    play_row();
    player_state.row_counter = static_cast<uint8_t>(player_state.row_counter + 1);
    if (player_state.row_counter <= ROWS_PER_PATTERN) {
        return;
    }
    player_state.order_index = static_cast<uint8_t>(player_state.order_index + 1);  // wraps
    const uint8_t pattern = song_tables.orders[player_state.order_index];
    if (pattern == ORDER_END) {
        end_song();  // row_counter and read_pos stay as they are
        return;
    }
    player_state.read_pos = pattern_start(pattern);
    player_state.row_counter = 1;
}

void timer_reset_state()
{
    old_timer_vector = FarPointer{0, 0};
    timer_divisor = 0;
    chain_accumulator = 0;
}
