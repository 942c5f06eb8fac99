#include "png_io.h"

#include "tools/assetio/file_read.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace assetio {

namespace {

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
    std::snprintf(slot->message, sizeof slot->message, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// The bytes of a PNG file in memory, handed to libpng as it asks for them.
struct MemorySource {
    const uint8_t* at;
    size_t left;
};

void on_read(png_structp png, png_bytep data, png_size_t size)
{
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (size > source->left) {
        png_error(png, "the file ends early");
    }
    std::memcpy(data, source->at, size);
    source->at += size;
    source->left -= size;
}

// The decoding itself; kept free of objects with destructors because a
// libpng fault leaves it through longjmp.
bool decode(MemorySource& source, ErrorSlot& slot, png_structp png, png_infop info, IndexedImage& image,
            const char** fault)
{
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
    if (bit_depth != 8 || colour_type != PNG_COLOR_TYPE_PALETTE ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        *fault = "not an 8-bit indexed PNG";
        return false;
    }
    if (width == 0 || height == 0 || width > 4096 || height > 4096) {
        *fault = "image size out of range";
        return false;
    }
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height, 0);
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
    for (png_uint_32 row = 0; row < height; ++row) {
        png_read_row(png, image.pixels.data() + static_cast<size_t>(row) * width, nullptr);
    }
    png_read_end(png, nullptr);
    return true;
}

void on_write(png_structp png, png_bytep data, png_size_t size)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + size);
}

void on_flush(png_structp) {}

bool encode(std::vector<uint8_t>& bytes, ErrorSlot& slot, png_structp png, png_infop info, const IndexedImage& image,
            const char** fault)
{
    if (setjmp(png_jmpbuf(png))) {
        *fault = slot.message;
        return false;
    }
    png_set_write_fn(png, &bytes, on_write, on_flush);
    png_set_compression_level(png, 9);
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

} // namespace

std::string read_indexed_png(const std::filesystem::path& path, IndexedImage& image)
{
    std::vector<uint8_t> bytes;
    const std::string fault = read_regular_file(path, PNG_FILE_LIMIT, bytes);
    if (!fault.empty()) {
        return fault;
    }
    return decode_indexed_png(bytes.data(), bytes.size(), image);
}

std::string decode_indexed_png(const uint8_t* bytes, size_t size, IndexedImage& image)
{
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
    const char* fault = "out of memory";
    const bool ok = info != nullptr && decode(source, slot, png, info, image, &fault);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!ok) {
        return std::string("bad PNG: ") + fault;
    }
    return "";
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
        bytes.clear();
        return std::string("cannot write PNG: ") + fault;
    }
    return "";
}

std::string write_indexed_png(const std::filesystem::path& path, const IndexedImage& image)
{
    std::vector<uint8_t> bytes;
    const std::string fault = encode_indexed_png(image, bytes);
    if (!fault.empty()) {
        return fault;
    }
    File file(open_file(path, "wb"));
    if (!file) {
        return "cannot create the file";
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0) {
        return "cannot write the file";
    }
    return "";
}

} // namespace assetio
