// The page exported: the single-file page that the web build assembles, its
// module and everything else unchanged, with the folder's packed data image
// written into the place the page keeps for it, and the maker's title,
// description and preview in place of the built-in demo's in its head.
#include "app/export/page_making.h"

#include <memory>

#include "app/outputs/png_encode.h"
#include "app/run/seek.h"
#include "app/run/shown_picture.h"
#include "dos/tools/program_image.h"

namespace app {

namespace {

// The page's empty holder of the data image; the built-in image plays
// while it is empty.
constexpr std::string_view IMAGE_HOLDER = "<script id=\"zanto-data-image\" type=\"application/octet-stream\">";
constexpr std::string_view HOLDER_END = "</script>";

constexpr const char* UNTITLED = "A zantofluxer demo";
constexpr const char* UNDESCRIBED =
    "A PC music demo made with zantofluxer: a VGA rotozoomer following a tracker module on a wavetable sound "
    "card, played on a PC emulated in WebAssembly.";

std::string base64(const std::uint8_t* bytes, std::size_t size)
{
    static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t left = size - i;
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                    (left > 2 ? bytes[i + 2] : 0);
        text += DIGITS[group >> 18];
        text += DIGITS[(group >> 12) & 63];
        text += left > 1 ? DIGITS[(group >> 6) & 63] : '=';
        text += left > 2 ? DIGITS[group & 63] : '=';
    }
    return text;
}

// Text as it may stand in an element or an attribute's value.
std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A part of the page that the export writes anew: what lies between
// `begin` and the first `end` after it, or (with `insert`) `text` put
// right after `begin`. Each `begin` stands once in the page.
struct Edit {
    std::string_view begin;
    std::string_view end;
    std::string text;
    bool insert = false;
};

}  // namespace

std::string picture_at(const SessionOptions& options, std::uint32_t at_ms, Picture& picture)
{
    if (Session::active()) {
        return "another run is in progress";
    }
    auto session = std::make_unique<Session>(options);
    auto shown = std::make_unique<ShownPicture>();
    std::vector<ShownPicture> later;
    std::vector<std::int16_t> sound;
    const machine::Picoseconds at = machine::Picoseconds{at_ms} * (machine::PS_PER_SECOND / 1000);
    if (!fast_forward(*session, at, *shown, later, sound) && !later.empty()) {
        *shown = later.back();
    }
    picture = shown->picture;
    return "";
}

std::string take_preview(const SessionOptions& options, std::uint32_t at_ms, std::vector<std::uint8_t>& png)
{
    auto picture = std::make_unique<Picture>();
    std::string fault = picture_at(options, at_ms, *picture);
    if (fault.empty()) {
        fault = encode_indexed_png(*picture, png);
    }
    return fault.empty() ? "" : "the preview: " + fault;
}

std::string make_page(std::string_view page, const std::vector<std::uint8_t>& packed_image, const MakerPage& maker,
                      std::vector<std::uint8_t>& out)
{
    const assetio::DemoFacts& facts = maker.facts;
    const std::string title = escaped(facts.title.empty() ? UNTITLED : facts.title);
    const std::string heading = facts.author.empty() ? title : title + " by " + escaped(facts.author);
    const std::string description = escaped(facts.description.empty() ? UNDESCRIBED : facts.description);
    const std::string inlined = "data:image/png;base64," + base64(maker.preview_png.data(), maker.preview_png.size());
    const std::string author =
        facts.author.empty() ? "" : "\n<meta name=\"author\" content=\"" + escaped(facts.author) + "\">";
    const std::string url =
        maker.page_url.empty() ? "" : "\n<meta property=\"og:url\" content=\"" + escaped(maker.page_url) + "\">";
    const std::vector<Edit> edits = {
        {"<title>", "</title>", heading},
        {"<meta name=\"description\" content=\"", "\">", description},
        {"<meta name=\"description\" content=\"", "", author, true},
        {"<meta property=\"og:type\" content=\"website\">", "", url, true},
        {"<meta property=\"og:title\" content=\"", "\">", title},
        {"<meta property=\"og:description\" content=\"", "\">", description},
        {"<meta property=\"og:image\" content=\"", "\">",
         maker.preview_url.empty() ? inlined : escaped(maker.preview_url)},
        {"<meta property=\"og:image:width\" content=\"", "\">", std::to_string(SCREEN_W)},
        {"<meta property=\"og:image:height\" content=\"", "\">", std::to_string(SCREEN_H)},
        {"<h1 id=\"title\" class=\"for-readers\">", "</h1>", heading},
        {"<img id=\"preview\" src=\"", "\"", inlined},
        {IMAGE_HOLDER, HOLDER_END, base64(packed_image.data(), packed_image.size())},
    };
    const std::string not_ours = "not the page of this program (no single place for ";
    std::string text(page);
    for (const Edit& edit : edits) {
        const std::size_t at = text.find(edit.begin);
        if (at == std::string::npos || text.find(edit.begin, at + 1) != std::string::npos) {
            return not_ours + std::string(edit.begin) + ")";
        }
        std::size_t from = at + edit.begin.size();
        if (edit.insert) {
            // behind the element `begin` opens (or is)
            if (edit.begin.back() != '>') {
                from = text.find('>', from) + 1;
            }
            text.insert(from, edit.text);
            continue;
        }
        const std::size_t to = text.find(edit.end, from);
        if (to == std::string::npos || (edit.begin == IMAGE_HOLDER && to != from)) {
            return not_ours + std::string(edit.begin) + ", or it is taken)";
        }
        text.replace(from, to - from, edit.text);
    }
    out.assign(text.begin(), text.end());
    return "";
}

std::string preview_url_beside(const std::string& page_url, const std::string& preview_name, std::string& preview_url)
{
    const std::size_t scheme = page_url.find("://");
    const std::string kind = scheme == std::string::npos ? "" : page_url.substr(0, scheme);
    const std::size_t host = scheme == std::string::npos ? std::string::npos : scheme + 3;
    if ((kind != "http" && kind != "https") || host >= page_url.size() || page_url[host] == '/' ||
        page_url.find_first_of(" \t\"<>") != std::string::npos) {
        return "--page-url: \"" + page_url + "\" is not an absolute http or https URL";
    }
    const std::size_t path = page_url.find('/', host);
    if (page_url.find_first_of("?#") != std::string::npos) {
        return "--page-url: \"" + page_url + "\": give the page's URL without a query or a fragment";
    }
    // The folder of the page: up to its last '/', or the host's top.
    preview_url =
        (path == std::string::npos ? page_url + "/" : page_url.substr(0, page_url.rfind('/') + 1)) + preview_name;
    return "";
}

std::string make_dos_program(const std::vector<std::uint8_t>& program, const AssetImage& image,
                             std::vector<std::uint8_t>& out)
{
    DosProgram made;
    const std::string fault = lay_in_image(program, image, made);
    if (!fault.empty()) {
        return fault;
    }
    // The memory the demo starts with by default on the emulated PC stands
    // for what DOS leaves a program.
    const std::uint32_t free_bytes = SessionOptions{}.free_memory_kb * 1024u;
    if (made.memory_bytes > free_bytes) {
        return "the DOS program would need " + std::to_string(made.memory_bytes) +
               " bytes of conventional memory, more than the " + std::to_string(free_bytes) + " bytes free by default";
    }
    out = std::move(made.bytes);
    return "";
}

}  // namespace app
