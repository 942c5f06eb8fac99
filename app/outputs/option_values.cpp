/*
 * Option text becomes numbers through one strict digit parser, on whose result the size and
 * whole-number parsers set their own ranges.
 */
#include "app/outputs/option_values.h"

#include <algorithm>
#include <cctype>

namespace app {

namespace {

std::optional<long> parse_count(const std::string& text)
{
    // Six digits cap the value at 999999, so std::stol cannot overflow; the digit test refuses
    // signs and blanks it would accept.
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return std::nullopt;
    }
    return std::stol(text);
}

}  // namespace

std::optional<Size> parse_size(const std::string& text, int max_width, int max_height)
{
    // "320x200" splits into 320 and 200; in "1x2x3" the height "2x3" fails the digit test.
    std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) {
        return std::nullopt;
    }
    std::optional<long> w = parse_count(text.substr(0, x));
    std::optional<long> h = parse_count(text.substr(x + 1));
    if (!w || !h || *w < 1 || *h < 1 || *w > max_width || *h > max_height) {
        return std::nullopt;
    }
    return Size{static_cast<int>(*w), static_cast<int>(*h)};
}

std::optional<unsigned> parse_whole_number(const std::string& text, unsigned max)
{
    std::optional<long> value = parse_count(text);
    // Zero passes here, unlike in parse_size.
    if (!value || *value > static_cast<long>(max)) {
        return std::nullopt;
    }
    return static_cast<unsigned>(*value);
}

}  // namespace app
