// Texture composition: 0xFF in an overlay shows the background beneath.
#include <algorithm>

#include "visuals/visuals.h"
#include "visuals_fixture.h"

namespace {

using visuals_test::Visuals;

using Compose = Visuals;

// Checks that compose_texture rewrites one overlay in place, putting the background byte of the
// same offset wherever the overlay holds 0xFF. Each test fills asset_image first, composes, then
// compares the same arrays. The shared background pattern is 1 + i % 127, so its bytes run from 1
// to 127. It holds no 0xFF of its own, so a 0xFF left after composing means a byte that was not
// replaced, unless a test plants one in the background.
void fill_background()
{
    for (std::uint32_t i = 0; i < TEXTURE_BYTES; ++i) {
        asset_image.background_texture[i] = static_cast<std::uint8_t>(1 + i % 127);
    }
}

TEST_F(Compose, TransparentBytesTakeTheBackgroundAtTheSameOffset)
{
    // The background has to be complete before cases is built, because the third case copies its
    // expected value from it: byte 300 is 1 + 300 % 127 = 47.
    fill_background();
    // The marks at both ends differ from the pattern's own values there, 1 and 4, so they also
    // tell these offsets from their neighbours.
    asset_image.background_texture[0] = 11;
    asset_image.background_texture[65535] = 99;
    Texture& overlay = asset_image.overlay_textures[2];
    struct Case {
        const char* name;
        std::uint32_t offset;
        std::uint8_t overlay;
        std::uint8_t composed;
    } cases[] = {
        {"first byte transparent", 0, 0xFF, 11},
        {"last byte transparent", 65535, 0xFF, 99},
        {"transparent inside", 300, 0xFF, asset_image.background_texture[300]},
        {"colour 0 stays", 301, 0x00, 0x00},
        {"colour FEh stays", 302, 0xFE, 0xFE},
        {"colour 7 stays", 303, 0x07, 0x07},
    };
    for (const Case& c : cases) {
        overlay[c.offset] = c.overlay;
    }
    compose_texture(2);
    for (const Case& c : cases) {
        EXPECT_EQ(overlay[c.offset], c.composed) << c.name;
    }
}

TEST_F(Compose, WholeTextures)
{
    fill_background();
    // Only 0xFF: the composed texture is a copy of the background.
    std::fill(std::begin(asset_image.overlay_textures[0]), std::end(asset_image.overlay_textures[0]), 0xFF);
    // No 0xFF at all: unchanged.
    for (std::uint32_t i = 0; i < TEXTURE_BYTES; ++i) {
        // The remainder runs from 0 to 254, so 0xFF cannot occur.
        asset_image.overlay_textures[1][i] = static_cast<std::uint8_t>(i % 255);
    }
    // Composition overwrites its input, so the reference must be copied before the call. Static
    // storage keeps this large array off the stack.
    static Texture unchanged;
    std::copy(std::begin(asset_image.overlay_textures[1]), std::end(asset_image.overlay_textures[1]), unchanged);

    compose_texture(0);
    compose_texture(1);

    EXPECT_TRUE(std::equal(std::begin(asset_image.overlay_textures[0]), std::end(asset_image.overlay_textures[0]),
                           std::begin(asset_image.background_texture)));
    EXPECT_TRUE(std::equal(std::begin(asset_image.overlay_textures[1]), std::end(asset_image.overlay_textures[1]),
                           std::begin(unchanged)));
}

TEST_F(Compose, OnlyTheNamedOverlayChanges)
{
    fill_background();
    for (auto& overlay : asset_image.overlay_textures) {
        std::fill(std::begin(overlay), std::end(overlay), 0xFF);
    }
    compose_texture(3);
    for (std::uint8_t i = 0; i < 3; ++i) {
        EXPECT_EQ(
            std::count(std::begin(asset_image.overlay_textures[i]), std::end(asset_image.overlay_textures[i]), 0xFF),
            65536)
            << "overlay " << int{i};
    }
    EXPECT_EQ(std::count(std::begin(asset_image.overlay_textures[3]), std::end(asset_image.overlay_textures[3]), 0xFF),
              0);
}

// A background 0xFF under a transparent byte passes through, and a second
// composition changes nothing once the background holds no 0xFF.
TEST_F(Compose, BackgroundFFPassesThroughAndRecomposingIsStable)
{
    fill_background();
    asset_image.background_texture[1000] = 0xFF;
    asset_image.overlay_textures[0][1000] = 0xFF;
    asset_image.overlay_textures[0][1001] = 0xFF;
    compose_texture(0);
    EXPECT_EQ(asset_image.overlay_textures[0][1000], 0xFF);
    // Offset 1001 is the control beside the planted byte: it becomes 1 + 1001 % 127 = 113.
    EXPECT_EQ(asset_image.overlay_textures[0][1001], asset_image.background_texture[1001]);

    asset_image.background_texture[1000] = 5;
    // Gives the first call something to replace: this byte becomes 1 + 7 = 8, and the second call
    // must leave it so.
    asset_image.overlay_textures[1][7] = 0xFF;
    compose_texture(1);
    static Texture once;
    std::copy(std::begin(asset_image.overlay_textures[1]), std::end(asset_image.overlay_textures[1]), once);
    compose_texture(1);
    EXPECT_TRUE(std::equal(std::begin(once), std::end(once), std::begin(asset_image.overlay_textures[1])));
}

}  // namespace
