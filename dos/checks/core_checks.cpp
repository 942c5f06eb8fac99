#include "core_checks.h"

#include "assets/asset_image.h"
#include "control/demo.h"
#include "platform/pc.h"
#include "player/player.h"
#include "recorder.h"
#include "sound/gf1.h"
#include "visuals/visuals.h"

namespace {

template <typename Record>
uint32_t hash_of(const Record& record)
{
    return fnv_bytes(FNV_OFFSET, reinterpret_cast<const uint8_t*>(&record), sizeof(Record));
}

uint32_t screen_hash() { return fnv_bytes(FNV_OFFSET, recorder.screen, SCREEN_BYTES); }

void clear_screen(uint8_t colour)
{
    for (uint32_t i = 0; i < SCREEN_BYTES; ++i) {
        recorder.screen[i] = colour;
    }
}

void check_composition()
{
    static const char* const names[OVERLAY_COUNT] = {"compose_0", "compose_1", "compose_2", "compose_3"};
    for (uint8_t i = 0; i < OVERLAY_COUNT; ++i) {
        compose_texture(i);
        check_report(names[i], fnv_bytes(FNV_OFFSET, asset_image.overlay_textures[i], TEXTURE_BYTES));
    }
}

struct RotozoomCase {
    const char* name;
    uint8_t angle;
    uint16_t zoom;
    uint16_t origin;
    uint16_t parity;
    uint8_t texture;
};

// Both halves of the checkerboard, every texture, the zoom's three values
// and its bounds, angles on and between the axes, origins from the table's
// ends and middle.
const RotozoomCase rotozoom_cases[] = {
    {"rotozoom_start", 0, 320, 0, 1, 0},
    {"rotozoom_quarter_turn", 64, 192, 0x10A1, 0, 1},
    {"rotozoom_half_turn_zoomed_in", 128, 64, 0x8B48, 1, 2},
    {"rotozoom_odd_angle", 37, 320, 0x23F2, 0, 3},
    {"rotozoom_last_angle", 255, 192, 0xD35F, 1, 0},
    {"rotozoom_three_quarters", 192, 64, 0x7FA9, 0, 1},
    {"rotozoom_near_origin_max", 12, 320, 0x8043, 1, 2},
    {"rotozoom_between_axes", 160, 192, 0x00CA, 0, 3},
};

void check_rotozoom()
{
    for (const RotozoomCase& c : rotozoom_cases) {
        clear_screen(0);
        visual_state.angle = c.angle;
        visual_state.zoom = c.zoom;
        visual_state.origin = c.origin;
        visual_state.parity = c.parity;
        visual_state.current_texture = visual_state.textures[c.texture];
        draw_rotozoom();
        check_report(c.name, screen_hash());
    }
    // Both halves drawn in turn over a screen of 0FEh: what one pass leaves
    // of the other's pixels shows as well.
    clear_screen(0xFE);
    visual_state.angle = 100;
    visual_state.parity = 0;
    draw_rotozoom();
    visual_state.angle = static_cast<uint8_t>(visual_state.angle + 12);
    visual_state.parity = 1;
    draw_rotozoom();
    check_report("rotozoom_two_passes", screen_hash());

    uint32_t h = FNV_OFFSET;
    static const uint16_t zooms[] = {64, 192, 320};
    for (uint16_t zoom : zooms) {
        for (uint16_t angle = 0; angle < 256; ++angle) {
            const RotozoomSteps s = rotozoom_steps(static_cast<uint8_t>(angle), zoom);
            h = fnv_bytes(h, reinterpret_cast<const uint8_t*>(&s), sizeof s);
        }
    }
    check_report("rotozoom_steps", h);
}

void check_fade()
{
    static const uint8_t volumes[] = {0, 1, 16, 33, 63, 64};
    uint32_t h = FNV_OFFSET;
    for (uint8_t volume : volumes) {
        channel_states[0].volume = volume;
        fade_palette();
        h = fnv_bytes(h, asset_image.work_palette, PALETTE_BYTES);
        h = fnv_byte(h, palette_source == asset_image.work_palette ? 1 : 0);
    }
    check_report("fade", h);

    recorder_begin();
    palette_source = asset_image.flash_palette;
    upload_palette();
    check_report("upload_flash_ports", recorder.hash);
    check_report("upload_flash_calls", recorder.calls);
}

void check_text()
{
    clear_screen(0);
    text_cursor.text_x = 4;
    text_cursor.text_y = 4;
    text_cursor.text_pos = 1;
    visual_state.quit = 0;
    // The first page has 19 glyphs; the 20th and 21st request meet its "$".
    for (uint8_t i = 0; i < 21; ++i) {
        draw_next_glyph();
    }
    check_report("text_page_1", screen_hash());
    check_report("text_cursor", hash_of(text_cursor));
}

void check_player()
{
    gf1_base = 0x240;
    recorder_begin();
    load_module();
    check_report("load_module_ports", recorder.hash);
    check_report("load_module_calls", recorder.calls);
    check_report("song_tables", hash_of(song_tables));

    recorder_begin();
    start_music();
    // Two full passes of the first patterns: rows, effects, the order list
    // and the chaining, tick by tick. The events each tick leaves are taken
    // as the frame loop would take them.
    uint32_t events = FNV_OFFSET;
    for (uint16_t tick = 0; tick < 900; ++tick) {
        timer_handler();
        events = fnv_byte(events, player_state.event_mask);
        player_state.event_mask = 0;
    }
    stop_music();
    check_report("timer_ticks_ports", recorder.hash);
    check_report("timer_ticks_calls", recorder.calls);
    check_report("timer_ticks_events", events);
    check_report("player_state", hash_of(player_state));
    check_report("channel_states", hash_of(channel_states));
}

// The processor's own arithmetic where the compiler calls library routines
// on a 32-bit target (64-bit division) or inlines them differently (copies).
void check_runtime()
{
    uint32_t x = 0x2545F491u;
    auto next = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    uint32_t h = FNV_OFFSET;
    for (uint16_t i = 0; i < 200; ++i) {
        const uint32_t a_high = next();
        const uint64_t a = uint64_t{a_high} << 32 | next();
        const uint32_t b_low = next();
        uint64_t b = b_low >> (next() & 31);
        if (i & 1) {
            b |= uint64_t{next()} << 32;
        }
        if (b == 0) {
            b = 1;
        }
        const uint64_t results[4] = {a / b, a % b,
                                     static_cast<uint64_t>(static_cast<int64_t>(a) / static_cast<int64_t>(b)),
                                     static_cast<uint64_t>(static_cast<int64_t>(a) % static_cast<int64_t>(b))};
        h = fnv_bytes(h, reinterpret_cast<const uint8_t*>(results), sizeof results);
    }
    check_report("divide_64", h);

    // Copies of odd lengths and overlaps, on the recorder's screen memory.
    uint8_t* const m = recorder.screen;
    for (uint32_t i = 0; i < 4096; ++i) {
        m[i] = static_cast<uint8_t>(next());
    }
    const uint32_t lengths[] = {0, 1, 3, 4, 7, 250, 1023};
    for (uint32_t length : lengths) {
        __builtin_memcpy(m + 5000, m + 17, length);
        __builtin_memmove(m + 21, m + 3, length);  // overlapping, upwards
        __builtin_memmove(m + 2, m + 29, length);  // overlapping, downwards
        __builtin_memset(m + 6100 + length, static_cast<int>(length), length);
    }
    check_report("copies", fnv_bytes(FNV_OFFSET, m, 8192));
}

}  // namespace

void run_core_checks()
{
    demo_reset_state();
    reset_work_palette();
    check_report("assets_before", hash_of(asset_image));
    check_composition();
    check_rotozoom();
    check_fade();
    check_text();
    check_player();
    check_runtime();
}
