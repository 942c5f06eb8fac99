#include "control/demo.h"

#include "platform/pc.h"
#include "player/player.h"
#include "sound/gf1.h"
#include "visuals/text_rules.h"
#include "visuals/visuals.h"

VisualState visual_state;
TextCursor text_cursor;
uint8_t origin_index;
const uint8_t* palette_source;
uint32_t frame_passes;

namespace {

// "not enough mem!" for DOS function 09h: no line break, "$" ends it.
const char not_enough_memory_message[] = "not enough mem!$";

// Paragraphs that the data above the stack needs: the five textures
// (5000h), the font (83Ah) and room for the module (BB8h).
enum : uint32_t {
    TEXTURE_PARAGRAPHS = 0x5000,
    FONT_PARAGRAPHS = 0x083A,
    MODULE_PARAGRAPHS = 0x0BB8,
    MEMORY_LIMIT_PARAGRAPHS = 0x9C40,  // 640,000 bytes of conventional memory
};

// The budget ends below 640,000 bytes. The sum is taken in 32 bits: a stack
// near the top of memory must not wrap the sum back under the limit.
bool memory_budget_ok()
{
    uint32_t end = uint32_t{stack_top_paragraph()} + TEXTURE_PARAGRAPHS + FONT_PARAGRAPHS + MODULE_PARAGRAPHS;
    return end <= MEMORY_LIMIT_PARAGRAPHS;
}

void reset_visual_state()
{
    visual_state.angle = 0;
    visual_state.zoom = 320;
    visual_state.zoom_step = 128;
    visual_state.origin = 0;
    visual_state.parity = 0;
    visual_state.texture_counter = 0;
    for (uint8_t i = 0; i < OVERLAY_COUNT; ++i) {
        visual_state.textures[i] = asset_image.overlay_textures[i];
    }
    visual_state.current_texture = visual_state.textures[0];
    visual_state.freeze = 0;
    visual_state.glyph_request = 0;
    visual_state.quit = 0;
    text_cursor.text_x = 0;
    text_cursor.text_y = 0;
    text_cursor.text_pos = 0;
    origin_index = 0;
    frame_passes = 0;
    palette_source = asset_image.work_palette;
    undrawn_passes.held = 0;
    undrawn_passes.latest = 0;
}

// The zoom bounces between 64 and 320 in steps of 128; a sum that reaches or
// passes a bound turns the step round. Compared unsigned, 16-bit wrap.
void step_zoom()
{
    uint16_t z = static_cast<uint16_t>(visual_state.zoom + static_cast<uint16_t>(visual_state.zoom_step));
    if (z <= 64) {
        visual_state.zoom_step = 128;
        z = 64;
    }
    if (z >= 320) {
        visual_state.zoom_step = -128;
        z = 320;
    }
    visual_state.zoom = z;
}

void frame_loop()
{
    do {
        frame_pass();
    } while (visual_state.quit != 1);
}

}  // namespace

void frame_pass()
{
    ++frame_passes;
    if (visual_state.freeze != 1) {
        visual_state.parity ^= 1;
    }
    visual_state.angle = static_cast<uint8_t>(visual_state.angle + 12);
    fade_palette();
    if (player_state.event_mask != 0) {
        apply_events();
    }
    upload_palette();
    draw_rotozoom();
    if (visual_state.glyph_request != 0) {
        draw_next_glyph();
        visual_state.glyph_request = 0;
    }
}

void apply_events()
{
    disable_interrupts();
    uint8_t mask = player_state.event_mask;
    if (mask & EV_BEAT) {
        palette_source = asset_image.flash_palette;
        visual_state.origin = static_cast<uint16_t>(origin_table[origin_index]);
        origin_index = static_cast<uint8_t>(origin_index + 1);
        step_zoom();
    }
    if (mask & EV_NEXT_TEXTURE) {
        visual_state.current_texture = visual_state.textures[visual_state.texture_counter & 3];
        visual_state.texture_counter = static_cast<uint8_t>(visual_state.texture_counter + 1);
    }
    if (mask & EV_GLYPH) {
        visual_state.glyph_request = 1;
    }
    if (mask & EV_PAGE) {
        visual_state.freeze = 1;
        text_cursor.text_x = LINE_START;
        text_cursor.text_y = PAGE_TOP;
        text_cursor.text_pos = static_cast<uint16_t>(text_cursor.text_pos + 1);
    }
    if (mask & EV_RESUME) {
        visual_state.freeze = 0;
    }
    player_state.event_mask = 0;
    enable_interrupts();
}

void demo_reset_state()
{
    reset_visual_state();
    sound_reset_state();
    player_reset_state();
}

void demo_main()
{
    if (!memory_budget_ok()) {
        dos_print(not_enough_memory_message);
        dos_exit();
    }
    for (uint8_t i = 0; i < OVERLAY_COUNT; ++i) {
        compose_texture(i);
    }
    sound_card_startup();
    bios_set_video_mode(0x13);
    load_module();
    start_music();
    frame_loop();
    stop_music();
    bios_set_video_mode(0x03);
    dos_exit();
}
