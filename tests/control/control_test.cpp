// The demo's spine: the memory check, apply_events and the frame pass.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control/demo.h"
#include "machine/fiber.h"
#include "player/player.h"
#include "support/recording_bus.h"

namespace {

using test_support::BusAccess;
using test_support::RecordingBus;

// The code under test works on globals, so they are reset before each test. asset_image also holds
// work_palette, so it is cleared before reset_work_palette; the other order would wipe what that
// call sets.
class Control : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(&asset_image, 0, sizeof asset_image);
        reset_work_palette();
        demo_reset_state();
    }
};

TEST_F(Control, MemoryCheckAllowsExactlyTheBudget)
{
    // 25,586 paragraphs lie above the stack's top paragraph; 40,000 is the
    // limit. A stack near the top of memory must not wrap the sum under it.
    struct Case {
        const char* name;
        // Wider than 16 bits so that the sums can be written out. The largest value, 65536 - 25586
        // + 100 = 40,050, still fits the cast below.
        std::uint32_t stack_paragraph;
        bool passes;
    } cases[] = {
        {"sum 39,999", 39999 - 25586, true},
        {"sum 40,000", 40000 - 25586, true},
        {"sum 40,001", 40001 - 25586, false},
        // In 16 bits this sum would wrap to 100 and pass.
        {"sum past 64K", 65536 - 25586 + 100, false},
    };
    for (const Case& c : cases) {
        RecordingBus bus;
        bus.stack_paragraph = static_cast<std::uint16_t>(c.stack_paragraph);
        // Stop the run at the first port access: the card start-up.
        bus.on_write = [](const BusAccess&) { machine::Fiber::current()->exit(); };
        // exit() leaves the fiber and does not come back, so no value is returned for the read.
        bus.on_read = [](std::uint16_t) -> std::uint8_t { machine::Fiber::current()->exit(); };
        // Both outcomes leave through an exit: the failing check by the program's own, the passing
        // one by the port hooks above.
        bool exited = test_support::run_demo_code(bus, [] { demo_main(); });
        ASSERT_TRUE(exited) << c.name;
        if (c.passes) {
            EXPECT_EQ(bus.console, "") << c.name;
        } else {
            EXPECT_EQ(bus.console, "not enough mem!") << c.name;
            // Exactly a print and an exit with code 0: the check fails before any port is touched.
            // The ASSERT also guards the two indexed entries.
            ASSERT_EQ(bus.log.size(), 2u) << c.name;
            EXPECT_EQ(bus.log[0].kind, BusAccess::Print) << c.name;
            EXPECT_EQ(bus.log[1], (BusAccess{BusAccess::Exit, 0, 0})) << c.name;
            EXPECT_EQ(bus.video_mode, 0x03) << c.name;
        }
    }
}

TEST_F(Control, MemoryShortLeavesTexturesUncomposed)
{
    // A marker that composing the textures would be expected to overwrite. No port hooks are
    // needed, since a failed check ends the run before the first port access.
    asset_image.overlay_textures[0][0] = 0xFF;
    asset_image.background_texture[0] = 5;
    RecordingBus bus;
    bus.stack_paragraph = 40001 - 25586;
    test_support::run_demo_code(bus, [] { demo_main(); });
    EXPECT_EQ(asset_image.overlay_textures[0][0], 0xFF);
}

// Replaces the whole pending mask. A RecordingBus must be in scope, because apply_events reaches
// it without being handed one.
void apply(std::uint8_t mask)
{
    player_state.event_mask = mask;
    apply_events();
}

TEST_F(Control, BeatsBounceTheZoomAndWalkTheOrigins)
{
    // From 320 with step +128, the first beat cannot go higher: zoom stays at 320 and the step
    // turns to -128. Then come 192 and 64, where the step turns back at once, so the pattern
    // repeats every four beats.
    struct Step {
        std::uint16_t zoom;
        std::int16_t zoom_step;
    } expected[] = {{320, -128}, {192, -128}, {64, 128},  {192, 128}, {320, -128},
                    {192, -128}, {64, 128},   {192, 128}, {320, -128}};
    RecordingBus bus;
    EXPECT_EQ(visual_state.zoom, 320);
    EXPECT_EQ(visual_state.zoom_step, 128);
    int beat = 0;
    for (const Step& e : expected) {
        apply(EV_BEAT);
        EXPECT_EQ(visual_state.zoom, e.zoom) << "beat " << beat + 1;
        EXPECT_EQ(visual_state.zoom_step, e.zoom_step) << "beat " << beat + 1;
        // The table is signed and origin unsigned, so the bits are compared: beat 3 takes -29880,
        // which reads as 35656.
        EXPECT_EQ(visual_state.origin, static_cast<std::uint16_t>(origin_table[beat])) << "beat " << beat + 1;
        EXPECT_EQ(palette_source, asset_image.flash_palette);
        ++beat;
    }
    // Nine beats are done; this brings the total to 256, one for each table entry, after which the
    // index is back at 0 and the next beat takes entry 0 again.
    for (; beat < 256; ++beat) {
        apply(EV_BEAT);
    }
    EXPECT_EQ(origin_index, 0);
    apply(EV_BEAT);
    EXPECT_EQ(visual_state.origin, static_cast<std::uint16_t>(origin_table[0]));
}

TEST_F(Control, OriginTableHoldsDistinctPointsOverTheWholeRange)
{
    const std::int16_t first[8] = {4257, 2429, -29880, 9202, -11425, 202, 4195, -27585};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(origin_table[i], first[i]);
    }
    std::vector<std::int16_t> sorted(origin_table, origin_table + 256);
    // Sorting a copy puts equal values side by side, so adjacent_find reaching the end proves that
    // there are no duplicates. The first eight entries above pin the order, which sorting loses.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(sorted.front(), -32579);
    EXPECT_EQ(sorted.back(), 32681);
}

TEST_F(Control, TextureEventsCycleThroughTheFourTextures)
{
    RecordingBus bus;
    int expected[] = {0, 1, 2, 3, 0, 1};
    for (int want : expected) {
        apply(EV_NEXT_TEXTURE);
        EXPECT_EQ(visual_state.current_texture, asset_image.overlay_textures[want]);
    }
    // The counter runs on past 4 while the texture chosen wraps round: the fifth event picks
    // texture 0 again.
    EXPECT_EQ(visual_state.texture_counter, 6);
}

TEST_F(Control, MasksApplyEveryBitInOrderAndClear)
{
    struct Case {
        const char* name;
        std::uint8_t mask;
        // 320 even for the beat row, since the first beat after a reset only turns the step; there
        // the flash palette shows that the beat was applied.
        std::uint16_t zoom;
        std::uint8_t texture_counter;
        // "Page and resume" depends on the order: page sets freeze and resume then clears it. The
        // other way round it would end at 1, as for page alone.
        std::uint8_t freeze;
        std::uint8_t glyph_request;
        std::uint16_t text_pos;
        const std::uint8_t* palette;
    } cases[] = {
        {"beat and texture", 0x03, 320, 1, 0, 0, 0, asset_image.flash_palette},
        {"page and resume", 0x18, 320, 0, 0, 0, 1, asset_image.work_palette},
        {"glyph", 0x04, 320, 0, 0, 1, 0, asset_image.work_palette},
        {"page", 0x08, 320, 0, 1, 0, 1, asset_image.work_palette},
        {"unused bits", 0xE0, 320, 0, 0, 0, 0, asset_image.work_palette},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole test, so each case resets the state itself; its new bus
        // likewise starts with an empty log.
        demo_reset_state();
        RecordingBus bus;
        apply(c.mask);
        EXPECT_EQ(player_state.event_mask, 0) << c.name;
        EXPECT_EQ(visual_state.zoom, c.zoom) << c.name;
        EXPECT_EQ(visual_state.texture_counter, c.texture_counter) << c.name;
        EXPECT_EQ(visual_state.freeze, c.freeze) << c.name;
        EXPECT_EQ(visual_state.glyph_request, c.glyph_request) << c.name;
        EXPECT_EQ(text_cursor.text_pos, c.text_pos) << c.name;
        EXPECT_EQ(palette_source, c.palette) << c.name;
        if (c.mask & EV_PAGE) {
            EXPECT_EQ(text_cursor.text_x, 4) << c.name;
            EXPECT_EQ(text_cursor.text_y, 4) << c.name;
        }
        // Interrupts stay off for the whole of apply_events, and nothing
        // else reaches the PC.
        EXPECT_EQ(bus.log, (std::vector<BusAccess>{{BusAccess::Cli}, {BusAccess::Sti}})) << c.name;
    }
}

}  // namespace
