// Where the picture lands in a frame, and what the area-average scaler
// makes of its pixels.
#include <gtest/gtest.h>

#include "app/view/scaler.h"

namespace {

using app::Rect;
using app::Size;

// Without whole factors the picture fills one dimension and is centred in the other: in 1920 x
// 1080 it is 1080 * 4 / 3 = 1440 wide, leaving (1920 - 1440) / 2 = 240 on each side. With whole
// factors both sides are multiples of 320 x 200, so 3 x 4 in 1280 x 960 gives 960 x 800 at (160,
// 80), and the shape may be a little off 4:3.
TEST(Scaler, PictureRectIsTheLargestCentredFourByThree)
{
    struct Case {
        const char* name;
        Size frame;
        bool whole;
        Rect expected;
    };
    const Case cases[] = {
        {"the default video size, 5 x 6", {1600, 1200}, false, {0, 0, 1600, 1200}},
        {"1080p video", {1440, 1080}, false, {0, 0, 1440, 1080}},
        {"a wide screen: bars left and right", {1920, 1080}, false, {240, 0, 1440, 1080}},
        {"a tall frame: bars above and below", {1280, 1024}, false, {0, 32, 1280, 960}},
        {"the default window", {1280, 960}, false, {0, 0, 1280, 960}},
        {"whole factors, exact 4:3 at 5 x 6", {1600, 1200}, true, {0, 0, 1600, 1200}},
        {"whole factors in the default window: 3 x 4", {1280, 960}, true, {160, 80, 960, 800}},
        {"whole factors on a 1080p screen: 4 x 5", {1920, 1080}, true, {320, 40, 1280, 1000}},
        {"whole factors in a small window: 1 x 1", {500, 300}, true, {90, 50, 320, 200}},
        {"whole factors, width too small for the height's pair", {700, 1200}, true, {30, 400, 640, 400}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::picture_rect(c.frame, c.whole), c.expected) << c.name;
    }
}

app::Picture test_picture()
{
    app::Picture picture;
    // Colour i is (4i, 2i, 63 - i) mod 64 in 6 bits.
    for (int i = 0; i < 256; ++i) {
        picture.dac[i * 3] = static_cast<std::uint8_t>((4 * i) % 64);
        picture.dac[i * 3 + 1] = static_cast<std::uint8_t>((2 * i) % 64);
        picture.dac[i * 3 + 2] = static_cast<std::uint8_t>(63 - i % 64);
    }
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            // Neighbours differ by 7 across and 13 down, and colours less than 64 indexes apart
            // differ in blue, so a block taken from the pixel next door fails the comparison.
            picture.pixels[y * 320 + x] = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
        }
    }
    return picture;
}

TEST(Scaler, WholeFactorsGiveExactBlocks)
{
    app::Picture picture = test_picture();
    app::Scaler scaler(Size{1600, 1200});
    std::vector<std::uint8_t> rgb(1600 * 1200 * 3);
    scaler.to_rgb(picture, rgb.data(), 1600 * 3);
    auto palette = picture.palette();
    // Steps of 7 and 3 share no factor with the 6 x 5 block, so the samples fall on each row and
    // column position inside a block without testing all pixels.
    for (int y = 0; y < 1200; y += 7) {
        for (int x = 0; x < 1600; x += 3) {
            // For x = 9, y = 14 the source is column 1, row 2, whose index is 7 + 26 = 33.
            int index = picture.pixels[(y / 6) * 320 + x / 5];
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(rgb[(y * 1600 + x) * 3 + k], palette[index * 3 + k]) << x << "," << y;
            }
        }
    }
}

TEST(Scaler, OtherSizesAverageTheCoveredArea)
{
    // Two colours in vertical stripes one source pixel wide, at 1.5 x:
    // every output pixel is either one colour or the half-and-half mix.
    app::Picture picture;
    picture.dac[1 * 3] = 63;      // colour 1: red 255
    picture.dac[2 * 3 + 2] = 63;  // colour 2: blue 255
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            picture.pixels[y * 320 + x] = static_cast<std::uint8_t>(1 + x % 2);
        }
    }
    app::Scaler scaler(Size{480, 360});
    ASSERT_EQ(scaler.rect(), (Rect{0, 0, 480, 360}));
    std::vector<std::uint8_t> rgb(480 * 360 * 3);
    scaler.to_rgb(picture, rgb.data(), 480 * 3);
    // Output pixels 0, 1, 2 cover source [0, 2/3), [2/3, 4/3), [4/3, 2).
    const std::uint8_t expected[3][3] = {{255, 0, 0}, {128, 0, 128}, {0, 0, 255}};
    // Row 100 stands for any row, since the stripes are vertical. Pixel 1 is half red and half
    // blue, and 127.5 is expected as 128.
    for (int x = 0; x < 3; ++x) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(rgb[(100 * 480 + x) * 3 + k], expected[x][k]) << "pixel " << x << " component " << k;
        }
    }
}

TEST(Scaler, BarsAroundThePictureAreBlack)
{
    app::Picture picture;
    picture.dac.fill(63);  // every colour white
    app::Scaler scaler(Size{1920, 1080});
    // The buffer starts at 7, so a 0 in the bars proves that the scaler wrote them and did not
    // leave them as they were.
    std::vector<std::uint8_t> rgb(1920 * 1080 * 3, 7);
    scaler.to_rgb(picture, rgb.data(), 1920 * 3);
    auto at = [&](int x, int y) { return rgb[(y * 1920 + x) * 3]; };
    EXPECT_EQ(at(0, 500), 0);
    EXPECT_EQ(at(239, 500), 0);
    EXPECT_EQ(at(240, 500), 255);
    EXPECT_EQ(at(1679, 500), 255);
    EXPECT_EQ(at(1680, 500), 0);
    EXPECT_EQ(at(1919, 1079), 0);
}

// The top value 63 must reach 255, where a plain shift by two bits would stop at 252.
TEST(Scaler, DacValuesBecomeFullRangeColours)
{
    struct Case {
        std::uint8_t dac;
        std::uint8_t rgb;
    };
    const Case cases[] = {{0, 0}, {1, 4}, {31, 125}, {32, 130}, {62, 251}, {63, 255}};
    for (const Case& c : cases) {
        // The cast makes the message print a number, as a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(app::dac_to_8bit(c.dac), c.rgb) << int{c.dac};
    }
}

}  // namespace
