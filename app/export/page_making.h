// The exported page made from the single-file page of the web build, with no
// file in the way: the native export and the page's studio make it with
// this one code from the same inputs, so both give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/run/picture.h"
#include "app/run/session.h"
#include "assets/asset_image.h"
#include "tools/assetio/demo_facts.h"

namespace app {

struct MakerPage {
    assetio::DemoFacts facts;               // the folder's demo.txt, if it has one
    std::vector<std::uint8_t> preview_png;  // the picture at the facts' moment
    // Where the page will be served, absolute (http or https), and its
    // preview beside it; empty: the page names neither and shares the
    // preview inlined.
    std::string page_url;
    std::string preview_url;
};

// The picture a run of `options` shows at `at_ms` (milliseconds of virtual
// time), or its last one when it ends before; "" or why the run could not
// be made (the image refused).
std::string picture_at(const SessionOptions& options, std::uint32_t at_ms, Picture& picture);

// The preview of the run of `options` at `at_ms`: that picture as an
// indexed PNG, as the program's --screenshot writes it. "" or the fault.
std::string take_preview(const SessionOptions& options, std::uint32_t at_ms, std::vector<std::uint8_t>& png);

// `page` (the web build's single-file page) carrying `packed_image` in its
// holder and the maker's title, description and preview in its head, into
// `out`. "" or the fault (a page not of this program).
std::string make_page(std::string_view page, const std::vector<std::uint8_t>& packed_image, const MakerPage& maker,
                      std::vector<std::uint8_t>& out);

// Where the preview of a page served at `page_url` goes: beside it, named
// after `page_file_stem`. "" and `preview_url` filled, or why the URL is
// not a page's.
std::string preview_url_beside(const std::string& page_url, const std::string& preview_name, std::string& preview_url);

// `program` (the DOS build's program) playing `image`, into `out`, refused
// when it would need more conventional memory than the emulated PC's
// default free memory. "" or the fault.
std::string make_dos_program(const std::vector<std::uint8_t>& program, const AssetImage& image,
                             std::vector<std::uint8_t>& out);

}  // namespace app
