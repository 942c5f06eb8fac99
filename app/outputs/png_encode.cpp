/*
 * Turns rows of palette indices or RGB bytes into a complete PNG in memory. Both picture encoders
 * end in encode_png, which gives libpng one PngTarget as its error and its write pointer, so the
 * callbacks append to the caller's vector and record the fault. A fault jumps back into encode,
 * which returns false; encode_png then frees libpng's structures, empties the output and returns
 * the message.
 */
#include "app/outputs/png_encode.h"

#include <png.h>

#include <csetjmp>

namespace app {

namespace {

// libpng reports a fault by calling back and jumping out; the message is
// kept for the caller.
struct PngTarget {
    // The caller's own vector, so a fault part way leaves half a file in it until encode_png
    // clears it.
    std::vector<std::uint8_t>& bytes;
    std::string fault;
};

extern "C" void on_png_error(png_structp png, png_const_charp message)
{
    auto* target = static_cast<PngTarget*>(png_get_error_ptr(png));
    if (target->fault.empty()) {
        target->fault = message;
    }
    // libpng requires that its error handler does not return; the jump lands at the setjmp in
    // encode.
    png_longjmp(png, 1);
}

// Takes the place of libpng's default handler, which prints warnings to stderr.
extern "C" void on_png_warning(png_structp, png_const_charp) {}

extern "C" void on_png_write(png_structp png, png_bytep data, png_size_t size)
{
    auto* target = static_cast<PngTarget*>(png_get_io_ptr(png));
    // libpng delivers the file in pieces, in order, so each is appended.
    target->bytes.insert(target->bytes.end(), data, data + size);
}

// Nothing to flush in memory, but passing null instead would make libpng use its default, which
// treats the io pointer as a FILE.
extern "C" void on_png_flush(png_structp) {}

// One PNG image written in full: rows top to bottom. Kept free of objects
// with destructors between setjmp and the end, since a fault leaves
// through longjmp.
bool encode(png_structp png, png_infop info, int width, int height, bool indexed, png_bytep* rows,
            const png_color* colours)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed) {
        png_set_PLTE(png, info, colours, 256);
    }
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

}  // namespace

std::string encode_png(int width, int height, const std::uint8_t* rows, std::size_t bytes_per_row,
                       const std::array<std::uint8_t, 768>* palette, std::vector<std::uint8_t>& out)
{
    out.clear();
    PngTarget target{out, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        // Reached with `png` null or only `info` null; the destroy call accepts both.
        png_destroy_write_struct(&png, &info);
        return "out of memory";
    }
    // Row pointers and colours live here and not in encode, where a longjmp would skip the
    // vector's destructor.
    std::vector<png_bytep> row_pointers(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        row_pointers[y] = const_cast<png_bytep>(rows + y * bytes_per_row);
    }
    png_color colours[256] = {};
    if (palette != nullptr) {
        for (int i = 0; i < 256; ++i) {
            // Entry i takes bytes 3i to 3i + 2: colour 2 is bytes 6, 7 and 8.
            colours[i] = png_color{(*palette)[i * 3], (*palette)[i * 3 + 1], (*palette)[i * 3 + 2]};
        }
    }
    png_set_write_fn(png, &target, on_png_write, on_png_flush);
    const bool ok = encode(png, info, width, height, palette != nullptr, row_pointers.data(), colours);
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        out.clear();
        return target.fault.empty() ? "write failed" : target.fault;
    }
    return "";
}

std::string encode_indexed_png(const Picture& picture, std::vector<std::uint8_t>& out)
{
    const std::array<std::uint8_t, 768> palette = picture.palette();
    return encode_png(SCREEN_W, SCREEN_H, picture.pixels.data(), SCREEN_W, &palette, out);
}

std::string encode_scaled_png(const Picture& picture, Size size, std::vector<std::uint8_t>& out)
{
    Scaler scaler(size);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size.width) * size.height * 3);
    // The last argument is the row's length in bytes, without padding: 1920 for a width of 640.
    scaler.to_rgb(picture, rgb.data(), static_cast<std::ptrdiff_t>(size.width) * 3);
    return encode_png(size.width, size.height, rgb.data(), static_cast<std::size_t>(size.width) * 3, nullptr, out);
}

}  // namespace app
