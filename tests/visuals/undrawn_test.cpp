// Passes left undrawn while no display is attached: once drawn (before the
// text's ink, or when the host asks) the screen is the one every pass drawn
// at its time would have left, whatever the order of halves, frozen pages
// and glyphs.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "visuals/visuals.h"
#include "visuals_fixture.h"

namespace {

using visuals_test::Visuals;

class Undrawn : public Visuals {
protected:
    void SetUp() override
    {
        Visuals::SetUp();
        std::fill(bus.screen.begin(), bus.screen.end(), 0);
        for (std::uint32_t t = 0; t < OVERLAY_COUNT; ++t) {
            for (std::uint32_t i = 0; i < TEXTURE_BYTES; ++i) {
                asset_image.overlay_textures[t][i] = static_cast<std::uint8_t>((i * (t + 3) + (i >> 8) * 5) % 250);
            }
        }
        demo_reset_state();
        for (std::uint32_t i = 0; i < FONT_BYTES; i += 3) {
            asset_image.font[i] = 0xFF;  // ink in every glyph
        }
        const std::string script = "ABCDEFGHIJ";
        std::memcpy(asset_image.script + 1, script.data(), script.size());
        asset_image.script_length = static_cast<std::uint16_t>(script.size());
        text_cursor.text_x = 4;
        text_cursor.text_y = 4;
    }

    // One step of a frame loop: 'p' a pass (then the picture turns and
    // moves, and unless frozen the half changes), 'g' a glyph, 'f' and 'r'
    // freeze and resume, 't' the next texture.
    void play(const std::string& steps)
    {
        for (char s : steps) {
            switch (s) {
            case 'p':
                draw_rotozoom();
                visual_state.angle = static_cast<std::uint8_t>(visual_state.angle + 12);
                visual_state.origin = static_cast<std::uint16_t>(visual_state.origin + 977);
                visual_state.zoom = static_cast<std::uint16_t>(visual_state.zoom == 320 ? 64 : visual_state.zoom + 128);
                if (visual_state.freeze != 1) {
                    visual_state.parity ^= 1;
                }
                break;
            case 'g':
                draw_next_glyph();
                break;
            case 'f':
                visual_state.freeze = 1;
                break;
            case 'r':
                visual_state.freeze = 0;
                break;
            case 't':
                visual_state.current_texture = visual_state.textures[++visual_state.texture_counter & 3];
                break;
            default:
                FAIL() << "no step " << s;
            }
        }
    }

    // The screen after `steps` with a display attached throughout.
    std::vector<std::uint8_t> drawn(const std::string& steps)
    {
        SetUp();
        bus.attached = true;
        play(steps);
        return bus.screen;
    }
};

TEST_F(Undrawn, DrawnLaterTheScreenIsTheOneEveryPassLeaves)
{
    const struct {
        const char* name;
        const char* steps;
    } cases[] = {
        {"no pass at all", "gg"},
        {"one pass", "p"},
        {"both halves, many times", "pppppppppp"},
        {"a frozen page: one half over and over", "ppfpppp"},
        {"a glyph, then its half painted over", "pfgpppgrpp"},
        {"glyphs on a frozen page stay on the other half", "pppfgpgpgpp"},
        {"resumed: the next pass paints over the text", "ppfgggrpp"},
        {"a new texture between the halves", "pptpptp"},
        {"a glyph before any pass", "gpp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> expected = drawn(c.steps);
        SetUp();
        bus.attached = false;
        play(c.steps);
        const std::vector<std::uint8_t> before = bus.screen;
        draw_undrawn_passes();
        EXPECT_EQ(bus.screen, expected);
        EXPECT_EQ(undrawn_passes.held, 0);
        // Drawn once: a second time changes nothing.
        draw_undrawn_passes();
        EXPECT_EQ(bus.screen, expected);
        if (std::string(c.steps).find('p') != std::string::npos && std::string(c.steps).back() == 'p') {
            EXPECT_NE(before, expected) << "the last passes waited";
        }
    }
}

}  // namespace
