// PNG files in the web build. The page plays the data image built into the
// module and reads no asset folder, and the build has no PNG library (its
// prebuilt one would be a download), so reading and writing PNG files is
// refused with the fault named.
#include "tools/assetio/png_io.h"

namespace assetio {

namespace {
constexpr const char* NO_PNG = "PNG files are not read or written in the web build (it plays its built-in data image)";
}

std::string read_indexed_png(const std::filesystem::path&, IndexedImage&) { return NO_PNG; }

std::string decode_indexed_png(const uint8_t*, size_t, IndexedImage&) { return NO_PNG; }

std::string write_indexed_png(const std::filesystem::path&, const IndexedImage&) { return NO_PNG; }

} // namespace assetio
