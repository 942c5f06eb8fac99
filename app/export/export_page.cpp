// The page exported: the single-file page that the web build assembles, its
// module and everything else unchanged, with the folder's packed data image
// written into the place the page keeps for it. The module checks the image
// at power-on as the native program does.
#include "app/export/export.h"

#include <string>
#include <string_view>

#include "app/error.h"
#include "app/export/export_files.h"
#include "tools/assetio/assetio.h"

namespace app {

namespace {

// The page's empty holder of the data image; the built-in image plays
// while it is empty.
constexpr std::string_view IMAGE_HOLDER = "<script id=\"zanto-data-image\" type=\"application/octet-stream\">";
constexpr std::string_view HOLDER_END = "</script>";

std::string base64(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                    (left > 2 ? bytes[i + 2] : 0);
        text += DIGITS[group >> 18];
        text += DIGITS[(group >> 12) & 63];
        text += left > 1 ? DIGITS[(group >> 6) & 63] : '=';
        text += left > 2 ? DIGITS[group & 63] : '=';
    }
    return text;
}

} // namespace

std::filesystem::path page_template() { return export_template("web/zantofluxer.html", "web/zantofluxer.html"); }

std::vector<std::uint8_t> page_export(const AssetImage& image, const std::filesystem::path& page_file)
{
    const std::vector<std::uint8_t> page_bytes = read_template(page_file);
    const std::string_view page(reinterpret_cast<const char*>(page_bytes.data()), page_bytes.size());

    const std::size_t holder = page.find(IMAGE_HOLDER);
    const std::size_t inside = holder + IMAGE_HOLDER.size();
    if (holder == std::string_view::npos || page.find(IMAGE_HOLDER, inside) != std::string_view::npos ||
        page.compare(inside, HOLDER_END.size(), HOLDER_END) != 0) {
        throw Failure(page_file.string() + ": not the page of this program (no single empty place for the data image)");
    }
    const std::string image_text = base64(assetio::pack_image(image));
    std::vector<std::uint8_t> exported;
    exported.reserve(page.size() + image_text.size());
    exported.insert(exported.end(), page.begin(), page.begin() + static_cast<std::ptrdiff_t>(inside));
    exported.insert(exported.end(), image_text.begin(), image_text.end());
    exported.insert(exported.end(), page.begin() + static_cast<std::ptrdiff_t>(inside), page.end());
    return exported;
}

} // namespace app
