/*
 * Writes pictures as 8-bit PNG files, either as palette indices or as packed RGB. The public
 * functions prepare the rows, their size in bytes and, for the indexed form, a palette;
 * write_png() does the libpng and file work for them. A scaled picture is first rendered into an
 * RGB buffer and then takes the write_rgb_png() path. Failures to open, encode or flush are thrown
 * as Failure.
 */
#include "app/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/error.h"
#include "app/output_file.h"

namespace app {

namespace {

// One PNG image written in full: rows top to bottom, `bytes_per_row` each.
void write_png(const std::filesystem::path& file, int width, int height, bool indexed, const std::uint8_t* rows,
               std::size_t bytes_per_row, const std::array<std::uint8_t, 768>* palette)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file.c_str(), "wb"), &std::fclose);
    if (!out) {
        throw Failure(cannot_write(file, std::strerror(errno)));
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        throw Failure(cannot_write(file, "out of memory"));
    }
    std::vector<png_bytep> row_pointers(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        row_pointers[y] = const_cast<png_bytep>(rows + y * bytes_per_row);
    }
    png_color colours[256];
    // libpng reports an error by jumping back here, where setjmp then returns non-zero. The row
    // vector and the colour table are declared above it, so the jump skips no destructor of
    // theirs.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw Failure(cannot_write(file, "write failed"));
    }
    png_init_io(png, out.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed) {
        for (int i = 0; i < 256; ++i) {
            colours[i] = png_color{(*palette)[i * 3], (*palette)[i * 3 + 1], (*palette)[i * 3 + 2]};
        }
        png_set_PLTE(png, info, colours, 256);
    }
    png_set_rows(png, info, row_pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    // The unique_ptr discards the result of fclose, so buffered bytes are forced out and checked
    // here; a full disk may show up only at this point.
    if (std::fflush(out.get()) != 0 || std::ferror(out.get())) {
        throw Failure(cannot_write(file, std::strerror(errno)));
    }
}

} // namespace

void write_indexed_png(const std::filesystem::path& file, const Picture& picture)
{
    std::array<std::uint8_t, 768> palette = picture.palette();
    write_png(file, SCREEN_W, SCREEN_H, true, picture.pixels.data(), SCREEN_W, &palette);
}

void write_scaled_png(const std::filesystem::path& file, const Picture& picture, Size size)
{
    Scaler scaler(size);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size.width) * size.height * 3);
    // The stride is three bytes a pixel with no padding, as write_rgb_png() expects: 640 x 480
    // gives 1920 bytes a row and 921600 in all.
    scaler.to_rgb(picture, rgb.data(), static_cast<std::ptrdiff_t>(size.width) * 3);
    write_rgb_png(file, size, rgb.data());
}

void write_rgb_png(const std::filesystem::path& file, Size size, const std::uint8_t* rgb)
{
    write_png(file, size.width, size.height, false, rgb, static_cast<std::size_t>(size.width) * 3, nullptr);
}

} // namespace app
