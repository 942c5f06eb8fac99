// The picture importer: PNGs of every kind and JPEGs read as a viewer
// shows them, mapped onto a source palette, and a palette made from a
// picture; and what the folder checks make of PNGs that are not the
// demo's own kind.
#include "test_folder.h"
#include "tools/assetio/assetio.h"
#include "tools/import/picture_import.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#ifdef ZANTO_WITH_JPEG
#include <jpeglib.h>
#endif

namespace {

using namespace tools_test;
namespace fs = std::filesystem;

// The 4 x 2 picture every PNG below holds: red, green, blue, white over
// black, grey 80h, see-through, half see-through red.
const uint8_t PICTURE[4 * 2 * 4] = {
    255, 0, 0, 255, 0,   255, 0,   255, 0, 0, 255, 255, 255, 255, 255, 255,
    0,   0, 0, 255, 128, 128, 128, 255, 0, 0, 0,   0,   255, 0,   0,   128,
};

// A PNG of `colour_type` and `bit_depth` of PICTURE (grey ones hold its
// red channel), interlaced when asked; palette ones with tRNS for alpha.
std::vector<uint8_t> png_of(int colour_type, int bit_depth, bool interlaced, uint32_t w = 4, uint32_t h = 2,
                            const uint8_t* rgba = PICTURE)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, w, h, bit_depth, colour_type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const size_t pixels = size_t{w} * h;
    std::vector<uint8_t> indices(pixels);
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        // One entry per distinct colour, its alpha in tRNS.
        std::vector<png_color> entries;
        std::vector<png_byte> alphas;
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* px = rgba + 4 * i;
            size_t k = 0;
            while (k < entries.size() && !(entries[k].red == px[0] && entries[k].green == px[1] &&
                                           entries[k].blue == px[2] && alphas[k] == px[3])) {
                ++k;
            }
            if (k == entries.size()) {
                entries.push_back({px[0], px[1], px[2]});
                alphas.push_back(px[3]);
            }
            indices[i] = static_cast<uint8_t>(k);
        }
        png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
        png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }
    png_write_info(png, info);
    const int channels = colour_type == PNG_COLOR_TYPE_RGB          ? 3
                         : colour_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                    : 1;
    const int bytes = bit_depth == 16 ? 2 : 1;
    std::vector<std::vector<uint8_t>> rows(h);
    for (uint32_t y = 0; y < h; ++y) {
        std::vector<uint8_t>& row = rows[y];
        row.assign(size_t{w} * channels * bytes + 1, 0);
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* px = rgba + 4 * (size_t{y} * w + x);
            const uint8_t values[4] = {px[0], colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? px[3] : px[1], px[2], px[3]};
            if (colour_type == PNG_COLOR_TYPE_PALETTE) {
                const int per_byte = 8 / bit_depth;
                row[x / per_byte] |= static_cast<uint8_t>(indices[y * w + x] << (8 - bit_depth * (x % per_byte + 1)));
                continue;
            }
            for (int c = 0; c < channels; ++c) {
                const size_t at = (size_t{x} * channels + c) * bytes;
                row[at] = values[c];
                if (bytes == 2) {
                    row[at + 1] = values[c];  // v * 257: the same 8-bit value
                }
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) {
        pointers.push_back(row.data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// What a viewer shows of PICTURE in each kind of PNG: the colours, and for
// grey kinds the red channel as grey.
std::vector<uint8_t> shown(bool grey, bool alpha)
{
    std::vector<uint8_t> out(PICTURE, PICTURE + sizeof PICTURE);
    for (size_t i = 0; i < out.size(); i += 4) {
        if (grey) {
            out[i + 1] = out[i + 2] = out[i];
        }
        if (!alpha) {
            out[i + 3] = 255;
        }
    }
    return out;
}

TEST(PictureImport, EveryKindOfPngReadsAsAViewerShowsIt)
{
    struct Case {
        const char* name;
        int colour_type, bit_depth;
        bool interlaced, grey, alpha;
    };
    const Case cases[] = {
        {"RGB", PNG_COLOR_TYPE_RGB, 8, false, false, false},
        {"RGB interlaced", PNG_COLOR_TYPE_RGB, 8, true, false, false},
        {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, true},
        {"16-bit RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, true},
        {"16-bit RGB interlaced", PNG_COLOR_TYPE_RGB, 16, true, false, false},
        {"grey", PNG_COLOR_TYPE_GRAY, 8, false, true, false},
        {"16-bit grey", PNG_COLOR_TYPE_GRAY, 16, false, true, false},
        {"grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, true, true},
        {"8-bit palette with tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, false, true},
        {"4-bit palette with tRNS, interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, false, true},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = png_of(c.colour_type, c.bit_depth, c.interlaced);
        importer::Picture picture;
        ASSERT_EQ(importer::read_picture(file.data(), file.size(), picture), "") << c.name;
        EXPECT_EQ(picture.width, 4u) << c.name;
        EXPECT_EQ(picture.height, 2u) << c.name;
        EXPECT_EQ(picture.rgba, shown(c.grey, c.alpha)) << c.name;
    }
    importer::Picture none;
    const uint8_t text[] = "hello, not a picture";
    EXPECT_EQ(importer::read_picture(text, sizeof text, none), "neither a PNG nor a JPEG file");
}

#ifdef ZANTO_WITH_JPEG
// A JPEG of `w` x `h` pixels of one colour.
std::vector<uint8_t> jpeg_of(uint32_t w, uint32_t h, const uint8_t rgb[3])
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t{w} * 3);
    for (uint32_t x = 0; x < w; ++x) {
        std::memcpy(row.data() + 3 * x, rgb, 3);
    }
    while (info.next_scanline < h) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

TEST(PictureImport, AJpegReadsAsItsColours)
{
    const uint8_t orange[3] = {230, 120, 20};
    const std::vector<uint8_t> file = jpeg_of(40, 24, orange);
    importer::Picture picture;
    ASSERT_EQ(importer::read_picture(file.data(), file.size(), picture), "");
    EXPECT_EQ(picture.width, 40u);
    EXPECT_EQ(picture.height, 24u);
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(picture.rgba[i + c], orange[c], 6) << "pixel " << i / 4 << " channel " << c;
        }
        EXPECT_EQ(picture.rgba[i + 3], 255);
    }
    std::vector<uint8_t> cut = file;
    cut.resize(cut.size() / 3);
    importer::Picture broken;
    const std::string fault = importer::read_picture(cut.data(), cut.size(), broken);
    EXPECT_EQ(fault.rfind("bad JPEG: ", 0), 0u) << fault;
    EXPECT_TRUE(broken.rgba.empty());
}
#endif

std::vector<uint8_t> shipped_palette() { return read_bytes(shipped_folder() / "palettes/source.pal"); }

// A picture of w x h pixels, each from `colour(x, y)`.
template <typename Colour>
importer::Picture picture_of(uint32_t w, uint32_t h, Colour colour)
{
    importer::Picture p{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const std::array<uint8_t, 4> c = colour(x, y);
            std::memcpy(p.rgba.data() + 4 * (size_t{y} * w + x), c.data(), 4);
        }
    }
    return p;
}

TEST(PictureImport, APictureMapsOntoTheSourcePaletteAt256By256)
{
    const std::vector<uint8_t> pal = shipped_palette();
    auto colour = [&](int i) {
        return std::array<uint8_t, 4>{assetio::dac_to_8bit(pal[3 * i]), assetio::dac_to_8bit(pal[3 * i + 1]),
                                      assetio::dac_to_8bit(pal[3 * i + 2]), 255};
    };
    // Colours of the palette land on their own index, at any size: a
    // 512 x 512 picture of 2 x 2 blocks and a 64 x 64 one of single pixels,
    // four colour bands either way.
    // Greys of the ramp, each the only one of its colour in the palette.
    const int bands[4] = {2, 7, 13, 19};
    for (int band : bands) {
        for (int i = 0; i < 255; ++i) {
            ASSERT_TRUE(i == band || colour(i) != colour(band)) << "colour " << band << " is also colour " << i;
        }
    }
    for (uint32_t side : {512u, 64u}) {
        const importer::Picture p =
            picture_of(side, side, [&](uint32_t x, uint32_t) { return colour(bands[x * 4 / side]); });
        const assetio::IndexedImage t =
            importer::map_picture(p, pal.data(), importer::TextureRole::background, importer::PictureOptions{});
        ASSERT_EQ(t.width, 256u);
        ASSERT_EQ(t.height, 256u);
        EXPECT_EQ(t.palette_rgb, assetio::dac_to_rgb(pal.data(), 768));
        for (uint32_t x = 0; x < 256; ++x) {
            EXPECT_EQ(t.pixels[100 * 256 + x], bands[x / 64]) << side << ": column " << x;
        }
    }
    // White is the text's colour 255 in the palette: a white picture takes
    // the nearest other colour; see-through is 255 on an overlay only.
    const importer::Picture white = picture_of(256, 256, [](uint32_t x, uint32_t) {
        return std::array<uint8_t, 4>{255, 255, 255, static_cast<uint8_t>(x < 128 ? 255 : 0)};
    });
    const assetio::IndexedImage over =
        importer::map_picture(white, pal.data(), importer::TextureRole::overlay, importer::PictureOptions{});
    const assetio::IndexedImage back =
        importer::map_picture(white, pal.data(), importer::TextureRole::background, importer::PictureOptions{});
    EXPECT_NE(over.pixels[0], 255);
    EXPECT_EQ(over.pixels[200], 255);
    EXPECT_EQ(back.pixels[200], 0) << "see-through shows over black on the background";
    EXPECT_TRUE(std::none_of(back.pixels.begin(), back.pixels.end(), [](uint8_t i) { return i == 255; }));
}

TEST(PictureImport, TheDitherMixesNeighbouringColoursWhereOneWouldDo)
{
    const std::vector<uint8_t> pal = shipped_palette();
    // Halfway between two greys of the ramp (colours 5 and 6: 24 and 26).
    const uint8_t mid = static_cast<uint8_t>((assetio::dac_to_8bit(pal[15]) + assetio::dac_to_8bit(pal[18])) / 2);
    const importer::Picture flat = picture_of(256, 256, [&](uint32_t, uint32_t) {
        return std::array<uint8_t, 4>{mid, mid, mid, 255};
    });
    auto indices = [&](bool dither) {
        const assetio::IndexedImage t = importer::map_picture(flat, pal.data(), importer::TextureRole::background,
                                                              importer::PictureOptions{dither});
        return std::set<uint8_t>(t.pixels.begin(), t.pixels.end());
    };
    EXPECT_EQ(indices(false).size(), 1u);
    EXPECT_GE(indices(true).size(), 2u);
}

TEST(PictureImport, APaletteFromAPictureHoldsItsColoursAndWhiteForTheText)
{
    // Three colours: the palette holds each (in 6 bits), darkest first.
    const importer::Picture three = picture_of(30, 30, [](uint32_t x, uint32_t) {
        return x < 10   ? std::array<uint8_t, 4>{200, 40, 40, 255}
               : x < 20 ? std::array<uint8_t, 4>{20, 20, 100, 255}
                        : std::array<uint8_t, 4>{240, 240, 0, 255};
    });
    const std::vector<uint8_t> pal = importer::make_palette(three);
    ASSERT_EQ(pal.size(), 768u);
    EXPECT_EQ(std::vector<uint8_t>(pal.begin(), pal.begin() + 9),
              (std::vector<uint8_t>{5, 5, 25, 49, 10, 10, 59, 59, 0}));
    EXPECT_EQ(std::vector<uint8_t>(pal.end() - 3, pal.end()), (std::vector<uint8_t>{63, 63, 63}));
    EXPECT_TRUE(std::all_of(pal.begin(), pal.end(), [](uint8_t v) { return v <= 63; }));
    // Many colours: all 255 entries used, each distinct enough to count.
    const importer::Picture rainbow = picture_of(256, 256, [](uint32_t x, uint32_t y) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                      static_cast<uint8_t>((x + y) / 2), 255};
    });
    const std::vector<uint8_t> wide = importer::make_palette(rainbow);
    std::set<std::array<uint8_t, 3>> distinct;
    for (int i = 0; i < 255; ++i) {
        distinct.insert({wide[3 * i], wide[3 * i + 1], wide[3 * i + 2]});
    }
    EXPECT_GE(distinct.size(), 200u);
}

// The folder checks: an indexed PNG interlaced or of 4 bits is read as its
// indices; one of another kind is refused with a hint; a palette of its
// own and a tRNS are told.
TEST(PictureImport, TheFolderChecksReadIndexedPngsOfEveryLayout)
{
    FolderCopy folder;
    const fs::path d = folder.path();
    const std::string overlay = (d / "textures/overlay1.png").string();
    // A 256 x 256 overlay of two colours of the source palette and 255, as
    // a 4-bit interlaced PNG with the palette widened as the folder's are.
    const std::vector<uint8_t> pal = shipped_palette();
    auto entry = [&](int i, uint8_t a) {
        return std::array<uint8_t, 4>{assetio::dac_to_8bit(pal[3 * i]), assetio::dac_to_8bit(pal[3 * i + 1]),
                                      assetio::dac_to_8bit(pal[3 * i + 2]), a};
    };
    const importer::Picture shapes = picture_of(
        256, 256, [&](uint32_t x, uint32_t y) { return (x / 16 + y / 16) % 2 == 0 ? entry(0, 255) : entry(33, 255); });
    // Indices 0 and 1 in the file: colour 0, then colour 33 (which differs
    // from the source palette's colour 1).
    write_bytes(d / "textures/overlay1.png", png_of(PNG_COLOR_TYPE_PALETTE, 4, true, 256, 256, shapes.rgba.data()));
    std::vector<std::string> warnings;
    EXPECT_EQ(assetio::check_asset_folder(d, warnings), std::vector<std::string>{});
    ASSERT_EQ(warnings.size(), 2u) << ::testing::PrintToString(warnings);
    EXPECT_EQ(warnings[0].rfind(overlay + ": its own palette differs from palettes/source.pal in 1 of the 2 colours it "
                                          "uses (first: index 1)",
                                0),
              0u)
        << warnings[0];
    EXPECT_EQ(warnings[1], overlay + ": its transparency (tRNS) is not read: the demo takes the indices as they are, "
                                     "and an overlay's see-through index is 255");
    auto image = new_image();
    ASSERT_EQ(assetio::load_asset_folder(d, *image), "");
    EXPECT_EQ(image->overlay_textures[1][0], 0);
    EXPECT_EQ(image->overlay_textures[1][16], 1);

    write_bytes(d / "textures/overlay1.png", png_of(PNG_COLOR_TYPE_GRAY, 16, false, 4, 2));
    EXPECT_EQ(assetio::check_asset_folder(d),
              std::vector<std::string>{overlay +
                                       ": bad PNG: not an 8-bit indexed PNG but 16-bit greyscale; zantofluxer "
                                       "--import-picture maps a picture onto the folder's "
                                       "palettes/source.pal"});
}

}  // namespace
