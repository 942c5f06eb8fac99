// The page exported from a folder: the web build's single-file page with the
// folder's data image, facts and preview (page_making), and with
// --page-url the preview also as a file beside the page, which the page's
// og:image names by its absolute URL.
#include "app/export/export.h"

#include <string>
#include <string_view>

#include "app/error.h"
#include "app/export/export_files.h"
#include "app/export/page_making.h"
#include "tools/assetio/assetio.h"

namespace app {

std::filesystem::path preview_beside(const std::filesystem::path& out)
{
    return std::filesystem::path(out).replace_extension(".png");
}

PageFiles page_export(const std::filesystem::path& folder, const AssetImage& image, const std::string& page_url,
                      const std::filesystem::path& preview_file)
{
    MakerPage maker;
    assetio::read_demo_facts(folder, maker.facts);  // checked with the folder
    if (!page_url.empty()) {
        const std::string fault = preview_url_beside(page_url, preview_file.filename().string(), maker.preview_url);
        if (!fault.empty()) {
            throw Failure(fault);
        }
        maker.page_url = page_url;
    }
    const std::vector<std::uint8_t> packed = assetio::pack_image(image);
    SessionOptions options;
    options.packed_image = std::make_shared<const std::vector<std::uint8_t>>(packed);
    std::string fault = take_preview(options, maker.facts.preview_ms, maker.preview_png);
    if (!fault.empty()) {
        throw Failure(folder.string() + ": " + fault);
    }
    const std::filesystem::path page_file = export_template(PAGE_INSTALLED, PAGE_BUILT);
    const std::vector<std::uint8_t> page_bytes = read_template(page_file);
    PageFiles files;
    fault = make_page(std::string_view(reinterpret_cast<const char*>(page_bytes.data()), page_bytes.size()), packed,
                      maker, files.page);
    if (!fault.empty()) {
        throw Failure(page_file.string() + ": " + fault);
    }
    if (!page_url.empty()) {
        files.preview_png = std::move(maker.preview_png);
    }
    return files;
}

}  // namespace app
