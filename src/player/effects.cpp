// The per-tick effects: on every tick between rows, the slides and the
// vibrato that the row armed move channels 0..15 on by one step. A
// channel's effect is the command number its row gave.
#include "player/pattern_rows.h"
#include "player/player.h"
#include "player/voice.h"
#include "sound/gf1.h"

namespace {

constexpr int16_t LOWEST_PERIOD = 20;
constexpr int16_t HIGHEST_PERIOD = 3328;
constexpr int16_t MAX_VOLUME = 64;

// 16-bit addition, wrapping, read as signed: periods are compared signed.
int16_t add16(uint16_t a, int16_t b)
{
    return static_cast<int16_t>(static_cast<uint16_t>(a + static_cast<uint16_t>(b)));
}

void slide_volume(ChannelState& ch)
{
    int16_t v = add16(ch.volume, ch.step);
    if (v < 0) {
        v = 0;
    }
    if (v > MAX_VOLUME) {
        v = MAX_VOLUME;
    }
    ch.volume = static_cast<uint8_t>(v);
    gf1_set_volume(volume_value(ch.volume));  // also at the limits
}

// The next period of a pitch effect; false for a channel with none.
bool next_period(ChannelState& ch, int16_t& p)
{
    switch (ch.effect) {
    case CMD_PORTA_DOWN:
    case CMD_PORTA_UP:
        p = add16(ch.period, ch.step);
        return true;
    case CMD_TONE_PORTA: {
        // Stops on the target and never passes it.
        const int16_t target = static_cast<int16_t>(ch.base_period);
        p = add16(ch.period, ch.step);
        if (ch.step > 0 ? p > target : p < target) {
            p = target;
        }
        return true;
    }
    case CMD_VIBRATO: {
        // The product fits 16 bits; the shift rounds toward minus infinity.
        const int16_t d = static_cast<int16_t>((vibrato_table[ch.vib_pos & 63] * ch.vib_depth) >> 7);
        p = add16(ch.base_period, d);
        ch.vib_pos = static_cast<uint8_t>((ch.vib_pos + ch.vib_speed) & 63);  // wraps: one sine period
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

void update_effects()
{
    for (uint8_t c = 0; c < EFFECT_CHANNELS; ++c) {
        gf1_select_voice(c);
        ChannelState& ch = channel_states[c];
        if (ch.effect == CMD_VOLUME_SLIDE) {
            slide_volume(ch);
            continue;
        }
        int16_t p = 0;
        if (!next_period(ch, p)) {
            continue;
        }
        if (p > HIGHEST_PERIOD) {
            p = HIGHEST_PERIOD;
        }
        if (p < LOWEST_PERIOD) {
            p = LOWEST_PERIOD;
        }
        ch.period = static_cast<uint16_t>(p);
        gf1_set_frequency(frequency_value(ch.period));
        // The vibrato's offset pitch sounds until the next write, while the
        // period rests at its centre.
        if (ch.effect == CMD_VIBRATO) {
            ch.period = ch.base_period;
        }
    }
}
