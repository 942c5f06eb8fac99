/*
 * Decodes PNG or JPEG bytes into RGBA pixels and turns those either into 256 x 256 indices for a
 * given 6-bit palette or into a new palette. The decoder is chosen by the first bytes, and a fault
 * comes back as a line of text. Mapping goes texel by texel: average the covered pixels, apply the
 * alpha as the role asks, add the dither offset, then search for the nearest colour. Making a
 * palette skips the scaling and works on samples of the pixels themselves, ending in the same
 * 6-bit form the mapping takes. Both keep index 255 out of the picture's colours.
 */
#include "tools/import/picture_import.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <unordered_map>

#ifdef ZANTO_WITH_JPEG
#include <jpeglib.h>
#endif

namespace importer {

namespace {

constexpr uint32_t SIDE = 256;
constexpr uint8_t TEXT_COLOUR = 255;
constexpr int PICTURE_COLOURS = 255;  // 0..254; 255 is the text's

#ifdef ZANTO_WITH_JPEG
// libjpeg reports faults through its error manager; this one jumps back.
struct JpegError {
    // Must stay the first member: on_jpeg_error gets only a pointer to the manager and casts it to
    // the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

// Installed as error_exit, which libjpeg does not expect to return. The text is formatted into the
// struct before the jump, since decode_jpeg reads it from there.
void on_jpeg_error(j_common_ptr info)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    // Lands in decode_jpeg's setjmp, which then returns 1 and takes the fault branch.
    std::longjmp(error->back, 1);
}

// Kept free of objects with destructors: a fault leaves it by longjmp.
bool decode_jpeg(jpeg_decompress_struct& info, JpegError& error, const uint8_t* bytes, size_t size, Picture& picture,
                 const char** fault)
{
    // Returns 0 on the first pass and 1 after a fault. It has to come before the first libjpeg
    // call, because creating the decompressor can already fail.
    if (setjmp(error.back)) {
        *fault = error.message;
        return false;
    }
    // Clears the struct but keeps its err pointer, so the manager set by read_picture stays in
    // force.
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // libjpeg turns YCCK into CMYK but not CMYK into RGB, so both four-channel kinds are taken as
    // CMYK and converted by hand in the row loop.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    // Checked before the pixel buffer is allocated; the largest picture let through takes 8192 x
    // 8192 x 4 bytes, 256 MB.
    if (info.output_width == 0 || info.output_height == 0 || info.output_width > 8192 || info.output_height > 8192) {
        *fault = "image size out of range (at most 8192 x 8192)";
        return false;
    }
    picture.width = info.output_width;
    picture.height = info.output_height;
    // Filled with FFh so that alpha is already opaque; the row loop writes only the three colours.
    picture.rgba.assign(size_t{picture.width} * picture.height * 4, 0xFF);
    const size_t components = static_cast<size_t>(info.output_components);
    std::vector<uint8_t>& out = picture.rgba;
    // One scan line at a time into the end of the picture's own buffer is
    // not possible for 4 components; the row goes through a slice of it.
    JSAMPARRAY line = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                picture.width * static_cast<JDIMENSION>(components), 1);
    while (info.output_scanline < info.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const size_t row = info.output_scanline;
        jpeg_read_scanlines(&info, line, 1);
        for (size_t x = 0; x < picture.width; ++x) {
            uint8_t* px = out.data() + (row * picture.width + x) * 4;
            const uint8_t* in = line[0] + x * components;
            if (cmyk) {
                // Adobe's CMYK is stored inverted: each value is 255 - ink.
                px[0] = static_cast<uint8_t>(in[0] * in[3] / 255);
                // For example a stored 200 with a stored black of 128 gives 200 * 128 / 255 = 100;
                // a black of 255 (no ink) leaves the colour as it is.
                px[1] = static_cast<uint8_t>(in[1] * in[3] / 255);
                px[2] = static_cast<uint8_t>(in[2] * in[3] / 255);
            } else {
                px[0] = in[0];
                px[1] = in[1];
                px[2] = in[2];
            }
        }
    }
    // libjpeg raises an error here if scan lines are still unread, so it comes after the loop has
    // taken them all.
    jpeg_finish_decompress(&info);
    return true;
}
#endif

// The start-of-image marker and the FFh that opens the next marker. The size is tested first, so
// shorter input is not read.
bool is_jpeg(const uint8_t* bytes, size_t size)
{
    return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

uint8_t widened(uint8_t dac) { return assetio::dac_to_8bit(dac); }

// The texel (tx, ty) of the picture scaled to 256 x 256: the mean of the
// pixels whose area it covers, colours weighted by their alpha.
std::array<int, 4> texel(const Picture& p, uint32_t tx, uint32_t ty)
{
    // A picture 640 wide gives texel 1 the columns 640 / 256 = 2 up to, not including, 1280 / 256
    // = 5. Neighbouring texels then share no column and leave none out.
    const uint32_t x0 = tx * p.width / SIDE, y0 = ty * p.height / SIDE;
    // The max keeps at least one pixel per texel when the picture is smaller than 256: at width
    // 100, texel 1 would otherwise run from 0 to 0. It also keeps n above zero.
    const uint32_t x1 = std::max(x0 + 1, (tx + 1) * p.width / SIDE), y1 = std::max(y0 + 1, (ty + 1) * p.height / SIDE);
    uint64_t r = 0, g = 0, b = 0, a = 0, n = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            const uint8_t* px = p.rgba.data() + (size_t{y} * p.width + x) * 4;
            r += uint64_t{px[0]} * px[3];
            g += uint64_t{px[1]} * px[3];
            b += uint64_t{px[2]} * px[3];
            a += px[3];
            ++n;
        }
    }
    // With every covered pixel clear there is no weight to divide by.
    if (a == 0) {
        return {0, 0, 0, 0};
    }
    // Colours are divided by the alpha sum, alpha by the pixel count. One opaque red and one clear
    // green pixel give pure red with alpha 127, so hidden colours do not bleed into edges.
    return {static_cast<int>(r / a), static_cast<int>(g / a), static_cast<int>(b / a), static_cast<int>(a / n)};
}

// The 8 x 8 ordered-dither thresholds, 0..63.
constexpr uint8_t BAYER[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};
constexpr int DITHER_SPREAD = 24;  // in 8-bit steps, about the gap between neighbouring colours

// The nearest of the palette's colours 0..254 to an 8-bit colour, by
// distance weighted for the eye (red 3, green 4, blue 2).
class Nearest {
public:
    // Reads 765 bytes of 6-bit values and widens them, as distances are taken against 8-bit
    // pixels. Entry 255 is left out and so can't be returned.
    explicit Nearest(const uint8_t* palette)
    {
        for (int i = 0; i < PICTURE_COLOURS; ++i) {
            for (int c = 0; c < 3; ++c) {
                colours_[i][c] = widened(palette[3 * i + c]);
            }
        }
    }
    // Searches all 255 colours once per distinct input and remembers the answer. The cache holds
    // for this palette alone, so another palette needs another object.
    uint8_t operator()(int r, int g, int b)
    {
        // The dither offset can push a channel outside 0..255. Clamping must come before the key
        // is built, or channels would spill into each other's bits.
        r = std::clamp(r, 0, 255);
        g = std::clamp(g, 0, 255);
        b = std::clamp(b, 0, 255);
        const uint32_t key = static_cast<uint32_t>(r << 16 | g << 8 | b);
        const auto known = cache_.find(key);
        if (known != cache_.end()) {
            return known->second;
        }
        int best = 0;
        long best_distance = -1;
        for (int i = 0; i < PICTURE_COLOURS; ++i) {
            const long dr = r - colours_[i][0], dg = g - colours_[i][1], db = b - colours_[i][2];
            const long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            // The strict comparison lets the lowest index win a tie; -1 means no colour has been
            // measured yet. A difference of 10 costs 300 in red, 400 in green and 200 in blue.
            if (best_distance < 0 || distance < best_distance) {
                best = i;
                best_distance = distance;
            }
        }
        cache_.emplace(key, static_cast<uint8_t>(best));
        return static_cast<uint8_t>(best);
    }

private:
    std::array<std::array<int, 3>, PICTURE_COLOURS> colours_{};
    std::unordered_map<uint32_t, uint8_t> cache_;
};

}  // namespace

// The PNG decoder gets whatever does not start as a JPEG, so its fault also covers files of
// unknown kind.
std::string read_picture(const uint8_t* bytes, size_t size, Picture& picture)
{
    picture = Picture{};
    if (is_jpeg(bytes, size)) {
#ifdef ZANTO_WITH_JPEG
        // Zeroed so that its memory manager is null: jpeg_destroy_decompress then has nothing to
        // free if creation itself fails.
        jpeg_decompress_struct info{};
        JpegError error{};
        // Fills in the default handlers, so error_exit can only be replaced afterwards.
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = on_jpeg_error;
        const char* fault = "";
        const bool ok = decode_jpeg(info, error, bytes, size, picture, &fault);
        // On a libjpeg fault the text lives in the local error struct, so it is copied into a
        // string that can outlive it.
        const std::string message = ok ? "" : std::string("bad JPEG: ") + fault;
        jpeg_destroy_decompress(&info);
        if (!ok) {
            // A fault may strike after some rows were decoded; the caller gets an empty picture
            // instead of half of one.
            picture = Picture{};
        }
        return message;
#else
        return "a JPEG, which this build does not read (built without libjpeg); a PNG of it is read";
#endif
    }
    const std::string fault = assetio::decode_rgba_png(bytes, size, picture);
    // Compared with the decoder's exact wording; if that text changes, this one must follow.
    if (fault == "not a PNG file") {
        return "neither a PNG nor a JPEG file";
    }
    return fault;
}

assetio::IndexedImage map_picture(const Picture& picture, const uint8_t* source_palette, TextureRole role,
                                  const PictureOptions& options)
{
    assetio::IndexedImage image{SIDE, SIDE, std::vector<uint8_t>(size_t{SIDE} * SIDE, 0),
                                assetio::dac_to_rgb(source_palette, 768)};
    // One object for the whole image, so repeated colours are answered from its cache.
    Nearest nearest(source_palette);
    for (uint32_t y = 0; y < SIDE; ++y) {
        for (uint32_t x = 0; x < SIDE; ++x) {
            auto [r, g, b, a] = texel(picture, x, y);
            uint8_t& out = image.pixels[y * SIDE + x];
            // Two opaque pixels out of four average to alpha 127 and turn transparent; three give
            // 191 and stay. A texel that stays keeps its full colour, since the mean was not
            // darkened by alpha.
            if (role == TextureRole::overlay && a < 128) {
                out = TEXT_COLOUR;  // the overlay's transparent index
                continue;
            }
            if (role == TextureRole::background) {
                // No transparent index: what is see-through shows over black.
                r = r * a / 255;
                g = g * a / 255;
                b = b * a / 255;
            }
            // Threshold 0 gives -63 * 24 / 128 = -11 and threshold 63 gives 11. All three channels
            // get the same offset, so dithering shifts brightness, not hue, before the search.
            const int offset = options.dither ? (BAYER[y % 8][x % 8] * 2 - 63) * DITHER_SPREAD / 128 : 0;
            out = nearest(r + offset, g + offset, b + offset);
        }
    }
    return image;
}

// Samples the pixels, cuts them into boxes, averages each box, then sorts and merges the results.
// A picture without opaque pixels yields no boxes, and so black entries plus the white one.
std::vector<uint8_t> make_palette(const Picture& picture)
{
    // The opaque pixels, at most about 65,536 of them, taken evenly.
    std::vector<std::array<uint8_t, 3>> pixels;
    const size_t count = size_t{picture.width} * picture.height;
    // 1024 x 768 pixels give a step of 12 and 65,536 samples. Below 131,072 pixels the division
    // gives at most 1, and every pixel is looked at.
    const size_t step = std::max<size_t>(1, count / 65536);
    for (size_t i = 0; i < count; i += step) {
        const uint8_t* px = picture.rgba.data() + i * 4;
        if (px[3] >= 128) {
            pixels.push_back({px[0], px[1], px[2]});
        }
    }
    // Median cut: the box whose widest channel spans most is split at its
    // median along that channel, until there are 255 boxes.
    struct Box {
        // A half-open range of `pixels`. The boxes split the vector without overlap, so sorting
        // inside one leaves the others alone.
        size_t begin, end;
        int channel = 0;
        int span = 0;
    };
    auto measure = [&](Box& box) {
        std::array<int, 3> low{255, 255, 255}, high{0, 0, 0};
        for (size_t i = box.begin; i < box.end; ++i) {
            for (int c = 0; c < 3; ++c) {
                low[c] = std::min<int>(low[c], pixels[i][c]);
                high[c] = std::max<int>(high[c], pixels[i][c]);
            }
        }
        // Starting at -1 makes the first channel count even with a span of 0; on equal spans the
        // earlier channel stays.
        box.span = -1;
        for (int c = 0; c < 3; ++c) {
            if (high[c] - low[c] > box.span) {
                box.span = high[c] - low[c];
                box.channel = c;
            }
        }
    };
    std::vector<Box> boxes;
    if (!pixels.empty()) {
        boxes.push_back({0, pixels.size()});
        measure(boxes.back());
    }
    while (static_cast<int>(boxes.size()) < PICTURE_COLOURS) {
        auto widest =
            std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.span < b.span; });
        // The widest box having span 0 means every box holds a single colour, so a picture of ten
        // colours stops at ten boxes. The end test covers the empty list.
        if (widest == boxes.end() || widest->span <= 0 || widest->end - widest->begin < 2) {
            break;
        }
        Box box = *widest;
        const int c = box.channel;
        std::sort(pixels.begin() + static_cast<std::ptrdiff_t>(box.begin),
                  pixels.begin() + static_cast<std::ptrdiff_t>(box.end),
                  [c](const auto& a, const auto& b) { return a[c] < b[c]; });
        // Split where the channel's value changes, nearest the median, so
        // that no colour lies in both halves.
        const size_t median = box.begin + (box.end - box.begin) / 2;
        // With sorted values 1 1 1 5 the median is index 2: `up` moves to 3, where the value
        // changes, and `down` stops at 1 without a change, so the cut falls at 3. The box holds at
        // least two pixels, so index median - 1 lies inside it.
        size_t up = median, down = median;
        while (up < box.end && pixels[up][c] == pixels[up - 1][c]) {
            ++up;
        }
        while (down > box.begin + 1 && pixels[down][c] == pixels[down - 1][c]) {
            --down;
        }
        // `down` may have stopped at its limit rather than at a change. As the span is above 0, at
        // least one direction finds a change, and neither half is empty.
        const bool down_splits = pixels[down][c] != pixels[down - 1][c];
        const size_t middle = up < box.end && (!down_splits || up - median <= median - down) ? up : down;
        Box low{box.begin, middle}, high{middle, box.end};
        measure(low);
        measure(high);
        *widest = low;
        // May move the vector's storage and invalidate `widest`, so the low half is stored before
        // this.
        boxes.push_back(high);
    }
    // Each box's mean colour in 6 bits, darkest first.
    std::vector<std::array<uint8_t, 3>> colours;
    for (const Box& box : boxes) {
        std::array<uint64_t, 3> sum{};
        for (size_t i = box.begin; i < box.end; ++i) {
            for (int c = 0; c < 3; ++c) {
                sum[c] += pixels[i][c];
            }
        }
        const uint64_t n = box.end - box.begin;
        std::array<uint8_t, 3> colour{};
        for (int c = 0; c < 3; ++c) {
            // Rounds to the nearest of 64 steps: 255 becomes 63, and 100 becomes (6300 + 127) /
            // 255 = 25.
            colour[c] = static_cast<uint8_t>((sum[c] / n * 63 + 127) / 255);
        }
        colours.push_back(colour);
    }
    // Uses the same channel weights as Nearest. The tie-break on the colour itself puts equal
    // colours side by side, which std::unique needs.
    std::sort(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
        const int la = 3 * a[0] + 4 * a[1] + 2 * a[2], lb = 3 * b[0] + 4 * b[1] + 2 * b[2];
        return la != lb ? la < lb : a < b;
    });
    // Different boxes can round to one 6-bit colour, as greys 100 and 101 both become 25. The
    // entries freed this way stay black.
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    std::vector<uint8_t> palette(768, 0);
    for (size_t i = 0; i < colours.size(); ++i) {
        std::copy(colours[i].begin(), colours[i].end(), palette.begin() + static_cast<std::ptrdiff_t>(3 * i));
    }
    palette[765] = palette[766] = palette[767] = 63;  // the text's white
    return palette;
}

}  // namespace importer
