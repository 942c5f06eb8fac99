// The fade by channel 0's volume, and the upload at the start of a retrace.
#include <vector>

#include "player/player.h"
#include "visuals/visuals.h"
#include "visuals_fixture.h"

namespace {

using test_support::BusAccess;
using test_support::describe;
using test_support::in8;
using test_support::out8;
using visuals_test::Visuals;

using Fade = Visuals;

// Checks how palette bytes are scaled by a volume and how they reach the DAC ports. fade_palette
// writes source * volume / 64 into the work palette and points palette_source at it;
// upload_palette then waits for a retrace and sends whatever palette_source points to. The upload
// tests script the status port and compare the recorded bus log, so the order of accesses counts
// as well as their values. The last test runs both steps through frame_pass, with and without a
// beat.
TEST_F(Fade, ScalesColoursBelow255AndRoundsDown)
{
    struct Case {
        const char* name;
        std::uint8_t brightness;
        std::uint8_t source;
        std::uint8_t faded;
    } cases[] = {
        {"full brightness keeps 63", 64, 63, 63},
        {"full brightness keeps 37", 64, 37, 37},
        {"a quarter of 63 is 15", 16, 63, 15},
        {"half of 63 is 31, not 32", 32, 63, 31},
        {"half of 1 is 0", 32, 1, 0},
        {"three quarters of 63 is 47", 48, 63, 47},
        {"dark", 0, 63, 0},
        {"a volume above 64 is not clamped", 255, 63, 251},
    };
    // Worked through for two cases: 48 * 63 / 64 = 47.25 gives 47, and 255 * 63 / 64 = 251.02
    // gives 251, which still fits a byte.
    for (const Case& c : cases) {
        for (int i = 0; i < 768; ++i) {
            asset_image.source_palette[i] = c.source;
        }
        // Colour 255 of the work palette holds a mark that no fade gives.
        asset_image.work_palette[765] = 1;
        asset_image.work_palette[766] = 2;
        asset_image.work_palette[767] = 3;
        channel_states[0].volume = c.brightness;
        // Aimed elsewhere first, so the check after the call proves that the fade itself redirects
        // the pointer.
        palette_source = asset_image.flash_palette;
        fade_palette();
        EXPECT_EQ(palette_source, asset_image.work_palette) << c.name;
        // Byte 764 is the last one of colour 254, so it is the last that the fade may write.
        for (int i : {0, 1, 2, 300, 762, 763, 764}) {
            EXPECT_EQ(asset_image.work_palette[i], c.faded) << c.name << ", byte " << i;
        }
        EXPECT_EQ(asset_image.work_palette[765], 1) << c.name;
        EXPECT_EQ(asset_image.work_palette[766], 2) << c.name;
        EXPECT_EQ(asset_image.work_palette[767], 3) << c.name;
    }
}

TEST_F(Fade, FullBrightnessCopiesTheSourceAndDarknessKeepsTheTextWhite)
{
    for (int i = 0; i < 768; ++i) {
        asset_image.source_palette[i] = static_cast<std::uint8_t>(i % 64);
    }
    channel_states[0].volume = 64;
    fade_palette();
    for (int i = 0; i < 765; ++i) {
        ASSERT_EQ(asset_image.work_palette[i], asset_image.source_palette[i]) << i;
    }
    channel_states[0].volume = 0;
    fade_palette();
    for (int i = 0; i < 765; ++i) {
        ASSERT_EQ(asset_image.work_palette[i], 0) << i;
    }
    // The source holds 61, 62 and 63 at these bytes, and this test writes nothing to them in the
    // work palette: the 63s were there beforehand and outlast both fades.
    EXPECT_EQ(asset_image.work_palette[765], 63);
    EXPECT_EQ(asset_image.work_palette[766], 63);
    EXPECT_EQ(asset_image.work_palette[767], 63);
}

using Upload = Visuals;

// One expected read per status, so a poll too many or too few makes the logs differ.
std::vector<BusAccess> retrace_reads(std::initializer_list<std::uint8_t> statuses)
{
    std::vector<BusAccess> reads;
    for (std::uint8_t status : statuses) {
        reads.push_back(in8(0x3DA, status));
    }
    return reads;
}

// Index 0, then 768 bytes back to back.
std::vector<BusAccess> dac_upload(const std::uint8_t* palette)
{
    // The index is written once because the VGA DAC moves to the next colour by itself after three
    // data bytes.
    std::vector<BusAccess> writes{out8(0x3C8, 0)};
    for (int i = 0; i < 768; ++i) {
        writes.push_back(out8(0x3C9, palette[i]));
    }
    return writes;
}

TEST_F(Upload, SendsThePaletteWhenTheNextRetraceBegins)
{
    // Static because palette_source still points here after the test returns.
    static std::uint8_t palette[768];
    for (int i = 0; i < 768; ++i) {
        // The mask keeps values within the DAC's 6 bits. Neighbouring bytes differ by 7 or 8
        // modulo 64, so a skipped or swapped byte is noticed.
        palette[i] = static_cast<std::uint8_t>((i * 7 + i / 3) & 63);
    }
    struct Case {
        const char* name;
        std::initializer_list<std::uint8_t> statuses;  // what 3DAh reads, in turn
    } cases[] = {
        {"entered while the display is drawn", {0x00, 0x00, 0x00, 0x08}},
        {"entered at the moment a retrace begins", {0x00, 0x08}},
        {"entered during a retrace: it is let pass", {0x08, 0x08, 0x08, 0x00, 0x00, 0x08}},
        {"only bit 3 counts", {0xFF, 0xF7, 0x01, 0x09}},
    };
    for (const Case& c : cases) {
        bus.log.clear();
        // The wait has two stages: read until bit 3 is clear, then until it is set. In the third
        // case the fourth read ends the running retrace and the sixth sees the next one begin.
        bus.read_values[0x3DA].assign(c.statuses.begin(), c.statuses.end());
        palette_source = palette;
        upload_palette();
        std::vector<BusAccess> expected = retrace_reads(c.statuses);
        const std::vector<BusAccess> dac = dac_upload(palette);
        expected.insert(expected.end(), dac.begin(), dac.end());
        EXPECT_EQ(bus.log, expected) << c.name << "\n" << describe(bus.log).substr(0, 400);
    }
}

// On a beat the frame sends the flash palette as it is stored, whatever the
// volume, its colour 255 black; the next frame sends the faded colours again.
TEST_F(Upload, FlashLastsOneFrame)
{
    for (int i = 0; i < 768; ++i) {
        asset_image.source_palette[i] = 63;
        asset_image.flash_palette[i] = static_cast<std::uint8_t>(i % 50);
    }
    asset_image.flash_palette[765] = asset_image.flash_palette[766] = asset_image.flash_palette[767] = 0;
    std::vector<std::uint8_t> texture(65536, 1);
    // Every texture pointer gets a full 65,536-byte buffer, since a frame may draw from whichever
    // is current.
    for (auto& t : visual_state.textures) {
        t = texture.data();
    }
    visual_state.current_texture = texture.data();
    channel_states[0].volume = 16;
    bus.on_read = [phase = 0](std::uint16_t port) mutable -> std::uint8_t {
        // The display and the retrace alternate with every read.
        return port == 0x3DA && (phase++ & 1) ? 0x08 : 0x00;
    };

    // Set once only: the second frame_pass below runs without a new beat.
    player_state.event_mask = EV_BEAT;
    frame_pass();
    std::vector<BusAccess> writes = bus.writes();
    // One index write plus 768 data bytes; the assertion also guards the indexing of writes
    // further down.
    ASSERT_EQ(writes.size(), 769u);
    EXPECT_EQ(writes, dac_upload(asset_image.flash_palette)) << describe(writes).substr(0, 400);

    bus.log.clear();
    frame_pass();
    writes = bus.writes();
    ASSERT_EQ(writes.size(), 769u);
    // Palette byte n is write n + 1, after the index. At volume 16 a source of 63 fades to 63 * 16
    // / 64 = 15.75, rounded down to 15.
    EXPECT_EQ(writes[1], out8(0x3C9, 15));
    EXPECT_EQ(writes[765], out8(0x3C9, 15));
    EXPECT_EQ(writes[766], out8(0x3C9, 63)) << "colour 255 stays white";
    EXPECT_EQ(writes[768], out8(0x3C9, 63));
}

}  // namespace
