/*
 * Converts the text of option values into sizes, times, screenshot requests and bounded whole
 * numbers. parse_count does the strict reading of digits for sizes and whole numbers, while
 * parse_seconds reads its two parts itself and also serves parse_screenshot. Bad text yields an
 * empty optional, which parse_screenshot turns into a Failure with a message.
 */
#include "app/options.h"

#include <algorithm>
#include <cctype>

#include "app/error.h"

namespace app {

namespace {

std::optional<long> parse_count(const std::string& text)
{
    // Emptiness is tested separately because all_of accepts an empty range. The length limit comes
    // before stol, which would throw on a number too large for long.
    if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), [](unsigned char c) {
            return std::isdigit(c) != 0;
        })) {
        return std::nullopt;
    }
    return std::stol(text);
}

} // namespace

std::optional<Size> parse_size(const std::string& text, int max_width, int max_height)
{
    std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) {
        return std::nullopt;
    }
    std::optional<long> w = parse_count(text.substr(0, x));
    std::optional<long> h = parse_count(text.substr(x + 1));
    // The presence tests come first, as reading an empty optional is undefined. The upper limits
    // are ints, so the casts below lose nothing.
    if (!w || !h || *w < 1 || *h < 1 || *w > max_width || *h > max_height) {
        return std::nullopt;
    }
    return Size{static_cast<int>(*w), static_cast<int>(*h)};
}

std::optional<machine::Picoseconds> parse_seconds(const std::string& text)
{
    std::size_t dot = text.find('.');
    std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    auto digits = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    };
    // A dot requires digits on both sides, while "7" alone passes with an empty fraction.
    if (whole.empty() || whole.size() > 6 || !digits(whole) || !digits(fraction) ||
        (dot != std::string::npos && fraction.empty())) {
        return std::nullopt;
    }
    machine::Picoseconds ps = std::stoull(whole) * machine::PS_PER_SECOND;
    // Padding on the right keeps the decimal place: "5" becomes "500000000000", half a second, and
    // "05" a tenth of that.
    fraction.resize(12, '0');  // to the picosecond; finer digits are dropped
    ps += std::stoull(fraction);
    return ps;
}

ScreenshotRequest parse_screenshot(const std::string& text)
{
    std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        throw Failure("--screenshot: expected SECONDS:FILE.png, got \"" + text + "\"");
    }
    std::optional<machine::Picoseconds> at = parse_seconds(text.substr(0, colon));
    if (!at) {
        throw Failure("--screenshot: \"" + text.substr(0, colon) +
                      "\" is not a time in seconds (a number like 7 or 7.25)");
    }
    std::string file = text.substr(colon + 1);
    std::string ext = file.size() >= 4 ? file.substr(file.size() - 4) : "";
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    // A name must precede the extension, so ".png" alone is refused, while "A.PNG" passes and
    // keeps its capitals.
    if (file.size() <= 4 || ext != ".png") {
        throw Failure("--screenshot: the file must be a .png, got \"" + file + "\"");
    }
    return ScreenshotRequest{*at, file};
}

} // namespace app

namespace app {

std::optional<unsigned> parse_whole_number(const std::string& text, unsigned max)
{
    std::optional<long> value = parse_count(text);
    // Since max is inclusive, a limit of 63 accepts "63" and refuses "64".
    if (!value || *value > static_cast<long>(max)) {
        return std::nullopt;
    }
    return static_cast<unsigned>(*value);
}

} // namespace app
