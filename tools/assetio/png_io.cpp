/*
 * Turns PNG data into palette indices or RGBA pixels through libpng, and turns palette images back
 * into PNG data. Both readers meet in decode_png, which owns the libpng structures and lets decode
 * choose the branch by which Target pointer is set. Reading and writing work on memory; files are
 * touched only by the two functions that take a path. A libpng fault jumps from on_error back to
 * the setjmp in decode or encode, which return false, so the function that created the structures
 * destroys them on success and failure alike. The message travels in an ErrorSlot that outlives
 * the jump.
 */
#include "png_io.h"

#include "tools/assetio/file_read.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace assetio {

namespace {

// unique_ptr calls this only for a non-null pointer, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// libpng reports faults by longjmp; the message is kept here for the caller.
struct ErrorSlot {
    char message[160] = {0};
};

void on_error(png_structp png, png_const_charp message)
{
    auto* slot = static_cast<ErrorSlot*>(png_get_error_ptr(png));
    // The text is copied because it must outlast the jump; anything beyond 159 characters is cut.
    std::snprintf(slot->message, sizeof slot->message, "%s", message);
    // libpng requires that an error callback never return, so control leaves here for the setjmp
    // in decode or encode.
    png_longjmp(png, 1);
}

// Warnings are dropped on purpose: with a null callback libpng would print them to stderr itself.
void on_warning(png_structp, png_const_charp) {}

// The bytes of a PNG file in memory, handed to libpng as it asks for them.
struct MemorySource {
    const uint8_t* at;
    size_t left;
};

void on_read(png_structp png, png_bytep data, png_size_t size)
{
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    // Tested before the copy, so `left` cannot wrap below zero; png_error does not return. With 3
    // bytes left and 4 asked for, nothing is copied.
    if (size > source->left) {
        png_error(png, "the file ends early");
    }
    std::memcpy(data, source->at, size);
    source->at += size;
    source->left -= size;
}

// What a PNG that is no indexed one holds, for the fault that says so.
const char* kind_of(int colour_type, int bit_depth)
{
    const bool sixteen = bit_depth == 16;
    switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
        return sixteen ? "16-bit greyscale" : "greyscale";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return sixteen ? "16-bit greyscale with alpha" : "greyscale with alpha";
    case PNG_COLOR_TYPE_RGB:
        return sixteen ? "16-bit RGB" : "RGB";
    // Stands for RGB with alpha alone, since decode calls this only for images that are not
    // palette ones.
    default:
        return sixteen ? "16-bit RGB with alpha" : "RGB with alpha";
    }
}

// Reads the rows into `pixels`, `row_bytes` each, every pass of an
// interlaced image into the same rows, as libpng combines them.
void read_rows(png_structp png, png_infop info, png_uint_32 height, size_t row_bytes, uint8_t* pixels)
{
    const int passes = png_set_interlace_handling(png);
    // Puts the requested transformations into effect, so they must all be set before this call;
    // only afterwards does png_get_rowbytes give the size of a converted row.
    png_read_update_info(png, info);
    // The caller sized `pixels` from row_bytes, so this check keeps png_read_row within the
    // buffer.
    if (png_get_rowbytes(png, info) != row_bytes) {
        png_error(png, "unexpected row size");
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 row = 0; row < height; ++row) {
            png_read_row(png, pixels + row * row_bytes, nullptr);
        }
    }
}

bool size_in_range(png_uint_32 width, png_uint_32 height, png_uint_32 limit)
{
    // The limit itself is allowed: with 4096, a side of 4096 passes and 4097 does not. A zero side
    // is refused too.
    return width != 0 && height != 0 && width <= limit && height <= limit;
}

// What a decoding makes: the indices of an indexed PNG, or any PNG as
// 8-bit RGBA.
struct Target {
    // Either `rgba` or `indexed` must be set: decode tests `rgba` first and otherwise uses
    // `indexed` without a test. `notes` may stay null.
    IndexedImage* indexed = nullptr;
    PngNotes* notes = nullptr;
    RgbaImage* rgba = nullptr;
};

// The decoding itself; kept free of objects with destructors because a
// libpng fault leaves it through longjmp. For indices: palette images of 1,
// 2 and 4 bits widened to a byte an index, any other kind refused. For
// RGBA: palettes and grey expanded, 16 bits cut to 8, tRNS made alpha, an
// opaque alpha added where there is none. Interlaced images are read as a
// viewer reads them.
bool decode(MemorySource& source, ErrorSlot& slot, png_structp png, png_infop info, const Target& target,
            const char** fault)
{
    // Returns 0 when first called and non-zero when on_error jumps back. It has to come before the
    // first libpng call that can fail. The pixel vectors belong to the caller, so the jump skips
    // no destructor.
    if (setjmp(png_jmpbuf(png))) {
        *fault = slot.message;
        return false;
    }
    png_set_read_fn(png, &source, on_read);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    const int colour_type = png_get_color_type(png, info);
    if (target.rgba != nullptr) {
        // Checked before the buffer is allocated: at the limit the pixels take 8192 * 8192 * 4 =
        // 268,435,456 bytes.
        if (!size_in_range(width, height, 8192)) {
            *fault = "image size out of range (at most 8192 x 8192)";
            return false;
        }
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        // After these four requests every kind of PNG comes out as 4 bytes a pixel, which is the
        // row size read_rows is given below.
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        RgbaImage& image = *target.rgba;
        image.width = width;
        image.height = height;
        image.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
        read_rows(png, info, height, size_t{width} * 4, image.rgba.data());
        png_read_end(png, nullptr);
        return true;
    }
    if (colour_type != PNG_COLOR_TYPE_PALETTE) {
        std::snprintf(slot.message, sizeof slot.message,
                      "not an 8-bit indexed PNG but %s; zantofluxer --import-picture maps a picture onto the "
                      "folder's palettes/source.pal",
                      kind_of(colour_type, bit_depth));
        *fault = slot.message;
        return false;
    }
    if (!size_in_range(width, height, 4096)) {
        *fault = "image size out of range";
        return false;
    }
    if (bit_depth < 8) {
        // Without this, libpng would deliver several indices in one byte: a row of 10 pixels at 4
        // bits would be 5 bytes, and read_rows, expecting 10, would refuse it.
        png_set_packing(png);
    }
    if (target.notes != nullptr) {
        target.notes->transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    }
    IndexedImage& image = *target.indexed;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height, 0);
    // Only the entries the file has are stored: a 16-colour PNG gives 48 bytes, not 768.
    // encode_indexed_png refuses such an image until its palette is filled up to 256 entries.
    image.palette_rgb.clear();
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &entries, &count) == PNG_INFO_PLTE) {
        for (int i = 0; i < count; ++i) {
            image.palette_rgb.push_back(entries[i].red);
            image.palette_rgb.push_back(entries[i].green);
            image.palette_rgb.push_back(entries[i].blue);
        }
    }
    read_rows(png, info, height, width, image.pixels.data());
    // Reads on to the end chunk, so a file cut off after its last row is still reported as a
    // fault.
    png_read_end(png, nullptr);
    return true;
}

void on_write(png_structp png, png_bytep data, png_size_t size)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + size);
}

void on_flush(png_structp) {}

// Relies on the checks in encode_indexed_png: 768 palette bytes and width * height pixels. The
// loops below index both without testing, the last palette entry being bytes 765 to 767.
bool encode(std::vector<uint8_t>& bytes, ErrorSlot& slot, png_structp png, png_infop info, const IndexedImage& image,
            const char** fault)
{
    if (setjmp(png_jmpbuf(png))) {
        *fault = slot.message;
        return false;
    }
    png_set_write_fn(png, &bytes, on_write, on_flush);
    png_set_compression_level(png, 9);
    // The filter and compression level are part of what makes the output repeatable; changing
    // either can change the bytes written for the same image.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color entries[256];
    for (int i = 0; i < 256; ++i) {
        entries[i].red = image.palette_rgb[3 * i];
        entries[i].green = image.palette_rgb[3 * i + 1];
        entries[i].blue = image.palette_rgb[3 * i + 2];
    }
    png_set_PLTE(png, info, entries, 256);
    png_write_info(png, info);
    for (uint32_t row = 0; row < image.height; ++row) {
        png_write_row(png, image.pixels.data() + static_cast<size_t>(row) * image.width);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::string read_indexed_png(const std::filesystem::path& path, IndexedImage& image)
{
    std::vector<uint8_t> bytes;
    const std::string fault = read_regular_file(path, PNG_FILE_LIMIT, bytes);
    if (!fault.empty()) {
        return fault;
    }
    return decode_indexed_png(bytes.data(), bytes.size(), image);
}

namespace {

// Runs the decoding into `target` on a PNG in memory.
std::string decode_png(const uint8_t* bytes, size_t size, const Target& target)
{
    // The length test comes first because png_sig_cmp looks at 8 bytes. The source below still
    // starts at byte 0, as libpng reads the signature again itself.
    if (size < 8 || png_sig_cmp(bytes, 0, 8) != 0) {
        return "not a PNG file";
    }
    MemorySource source{bytes, size};
    ErrorSlot slot;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &slot, on_error, on_warning);
    if (png == nullptr) {
        return "out of memory";
    }
    png_infop info = png_create_info_struct(png);
    // Stands if the info structure cannot be created, as decode is then not run; decode replaces
    // it whenever it returns false.
    const char* fault = "out of memory";
    const bool ok = info != nullptr && decode(source, slot, png, info, target, &fault);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!ok) {
        // `fault` may point into `slot`, so the text is copied into a string before this function
        // returns.
        return std::string("bad PNG: ") + fault;
    }
    return "";
}

}  // namespace

// After a fault `image` may already hold a size and some of the rows, so its contents count only
// when "" is returned.
std::string decode_indexed_png(const uint8_t* bytes, size_t size, IndexedImage& image, PngNotes* notes)
{
    return decode_png(bytes, size, Target{&image, notes, nullptr});
}

std::string decode_rgba_png(const uint8_t* bytes, size_t size, RgbaImage& image)
{
    return decode_png(bytes, size, Target{nullptr, nullptr, &image});
}

std::string encode_indexed_png(const IndexedImage& image, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (image.palette_rgb.size() != 768 || image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
        return "image and palette do not match";
    }
    ErrorSlot slot;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &slot, on_error, on_warning);
    if (png == nullptr) {
        return "out of memory";
    }
    png_infop info = png_create_info_struct(png);
    const char* fault = "out of memory";
    const bool ok = info != nullptr && encode(bytes, slot, png, info, image, &fault);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!ok) {
        // Rows written before the fault are thrown away, so the caller gets a whole PNG or an
        // empty vector.
        bytes.clear();
        return std::string("cannot write PNG: ") + fault;
    }
    return "";
}

std::string write_indexed_png(const std::filesystem::path& path, const IndexedImage& image)
{
    std::vector<uint8_t> bytes;
    // Encoding comes before the file is opened, because "wb" empties an existing file: an image
    // that cannot be encoded leaves the old one as it was.
    const std::string fault = encode_indexed_png(image, bytes);
    if (!fault.empty()) {
        return fault;
    }
    File file(open_file(path, "wb"));
    if (!file) {
        return "cannot create the file";
    }
    // The flush brings out write errors, such as a full disk, while they can still be returned;
    // FileCloser ignores the result of fclose.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0) {
        return "cannot write the file";
    }
    return "";
}

}  // namespace assetio
