/*
 * Encodes each screenshot completely in memory and only then writes it to the output file in one
 * call, so an encoding fault throws before any byte of the image goes out.
 */
#include "app/outputs/png_writer.h"

#include <string>
#include <vector>

#include "app/error.h"
#include "app/outputs/output_file.h"
#include "app/outputs/png_encode.h"

namespace app {

namespace {

// `fault` is empty on success; otherwise it becomes the reason in the Failure, and `bytes` is not
// looked at.
void write_bytes(OutputFile& file, const std::string& fault, const std::vector<std::uint8_t>& bytes)
{
    if (!fault.empty()) {
        throw Failure(cannot_write(file, fault));
    }
    file.write(bytes.data(), bytes.size());
}

}  // namespace

void write_indexed_png(OutputFile& file, const Picture& picture)
{
    std::vector<std::uint8_t> bytes;
    const std::string fault = encode_indexed_png(picture, bytes);
    write_bytes(file, fault, bytes);
}

void write_scaled_png(OutputFile& file, const Picture& picture, Size size)
{
    std::vector<std::uint8_t> bytes;
    const std::string fault = encode_scaled_png(picture, size, bytes);
    write_bytes(file, fault, bytes);
}

void write_rgb_png(OutputFile& file, Size size, const std::uint8_t* rgb)
{
    std::vector<std::uint8_t> bytes;
    const std::string fault =
        encode_png(size.width, size.height, rgb, static_cast<std::size_t>(size.width) * 3, nullptr, bytes);
    write_bytes(file, fault, bytes);
}

}  // namespace app
