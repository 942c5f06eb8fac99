/*
 * Gathers one frame's worth of values for the sync view into a HudState that owns its data, so
 * drawing later needs neither the demo nor the probe. The demo's own records are read first and
 * are filled in for every caller. With a probe, the last row, the channels' notes and the event
 * history follow, and the measured timer period then places the events still to come. The demo
 * must stand still during the call, since its globals are read one after another.
 */
#include "app/run/sync_state.h"

#include "app/run/song_ahead.h"
#include "control/demo.h"
#include "player/player.h"

namespace app {

namespace {

// Which of the four textures `current` is; HUD_NO_TEXTURE for none.
std::uint8_t texture_number(const uint8_t* current)
{
    // Textures are told apart by address, so a pointer into the middle of one counts as none.
    for (std::uint8_t i = 0; i < OVERLAY_COUNT; ++i) {
        if (visual_state.textures[i] == current) {
            return i;
        }
    }
    return HUD_NO_TEXTURE;
}

}  // namespace

HudState capture_hud(machine::Picoseconds time, std::uint64_t refresh, const SyncProbe* probe)
{
    HudState s;
    s.time = time;
    s.refresh = refresh;
    s.tick = player_state.tick;
    s.speed = player_state.speed;
    s.text_pos = text_cursor.text_pos;
    s.text_x = text_cursor.text_x;
    s.text_y = text_cursor.text_y;
    // The cursor can stand past the script's end; the byte then reads as 0 instead of going out of
    // bounds.
    s.text_byte = s.text_pos < sizeof asset_image.script ? asset_image.script[s.text_pos] : 0;
    for (int c = 0; c < HUD_CHANNELS; ++c) {
        s.channels[c].volume = channel_states[c].volume;
    }
    HudPicture& p = s.picture;
    p.zoom = visual_state.zoom;
    p.zoom_step = visual_state.zoom_step;
    p.angle = visual_state.angle;
    p.origin_index = origin_index;
    p.origin = visual_state.origin;
    p.texture = texture_number(visual_state.current_texture);
    p.texture_counter = visual_state.texture_counter;
    p.freeze = visual_state.freeze != 0;
    p.parity = visual_state.parity;
    p.brightness = channel_states[0].volume;
    p.flash = palette_source == asset_image.flash_palette;
    if (probe == nullptr) {
        return s;
    }
    s.row = probe->last_row();
    s.music = s.row.played;
    for (int c = 0; c < HUD_CHANNELS; ++c) {
        const ChannelNote& n = probe->notes()[c];
        s.channels[c].started = n.started;
        s.channels[c].note = n.note;
        s.channels[c].instrument = n.instrument;
    }
    for (const SyncEvent& e : probe->events()) {
        // A dropped event never reached the frame loop, so it began no page. The whole history is
        // counted, not just the strip's part.
        if (e.taken && (e.bits & EV_PAGE)) {
            ++s.page;
        }
        // Adding to the event's time avoids going below zero during the first four seconds.
        if (e.time + HUD_STRIP_PS > time) {
            s.recent.push_back(e);
        }
    }
    const machine::Picoseconds period = probe->tick_period();
    // The period is 0 until two ticks have been heard, and it is a divisor below.
    if (s.music && period > 0) {
        // The extra tick makes up for the rounding down and for the time since the last tick: a
        // 300 ms period gives 3 + 1 = 4 ticks, reaching 1200 ms past it. The test in the loop
        // trims both ends.
        const auto ticks = static_cast<std::uint32_t>(HUD_AHEAD_PS / period + 1);
        for (const SyncEvent& e : coming_events(ticks, probe->ticks() + 1, probe->last_tick_time() + period, period)) {
            if (e.time > time && e.time <= time + HUD_AHEAD_PS) {
                s.coming.push_back(e);
            }
        }
    }
    return s;
}

}  // namespace app
