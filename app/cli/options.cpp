#include "app/cli/options.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "app/error.h"
#include "app/os/text.h"

namespace app {

namespace {

bool all_digits(const std::string& text, int (*is_digit)(int))
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [is_digit](unsigned char c) { return is_digit(c) != 0; });
}

std::optional<long> parse_count(const std::string& text)
{
    if (text.size() > 6 || !all_digits(text, std::isdigit)) {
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
    if (whole.empty() || whole.size() > MAX_SECONDS_DIGITS || !digits(whole) || !digits(fraction) ||
        (dot != std::string::npos && fraction.empty())) {
        return std::nullopt;
    }
    machine::Picoseconds ps = std::stoull(whole) * machine::PS_PER_SECOND;
    fraction.resize(12, '0');  // to the picosecond; finer digits are dropped
    ps += std::stoull(fraction);
    return ps;
}

bool looks_like_seconds(const std::string& text)
{
    const std::size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    auto digits = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    };
    return !whole.empty() && digits(whole) && digits(fraction) && (dot == std::string::npos || !fraction.empty());
}

std::string seconds_fault(const std::string& text, const char* example)
{
    if (looks_like_seconds(text)) {
        return "is more seconds than a run may take (at most " + std::string(MAX_SECONDS_DIGITS, '9') + ")";
    }
    return std::string("is not a time in seconds (a number like ") + example + ")";
}

std::optional<unsigned> parse_whole_number(const std::string& text, unsigned max)
{
    std::optional<long> value = parse_count(text);
    if (!value || *value > static_cast<long>(max)) {
        return std::nullopt;
    }
    return static_cast<unsigned>(*value);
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
    if (file.size() <= 4 || ext != ".png") {
        throw Failure("--screenshot: the file must be a .png, got \"" + file + "\"");
    }
    return ScreenshotRequest{*at, os::utf8_path(file)};
}

std::optional<std::uint16_t> parse_card_port(const std::string& text)
{
    if (text.size() > 4 || !all_digits(text, std::isxdigit)) {
        return std::nullopt;
    }
    unsigned long port = std::stoul(text, nullptr, 16);
    if (port < 0x210 || port > 0x260 || port % 0x10 != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

std::optional<unsigned> parse_kilobytes(const std::string& text, unsigned low, unsigned high)
{
    std::optional<long> count = parse_count(text);
    if (!count || *count < static_cast<long>(low) || *count > static_cast<long>(high)) {
        return std::nullopt;
    }
    return static_cast<unsigned>(*count);
}

namespace {

std::string refuse_value(const std::string& option, const std::string& value)
{
    if (value.empty()) {
        return option + ": the value is empty";
    }
    if (value[0] == '-' && value.size() > 1 && (std::isdigit(static_cast<unsigned char>(value[1])) || value[1] == '.')) {
        return option + ": \"" + value + "\" is negative; its values start at 0";
    }
    if (value[0] == '-' && value != "-") {
        return option + ": expected a value, got \"" + value + "\"";
    }
    return "";
}

} // namespace

bool is_help_or_version(const std::string& word)
{
    return word == "-h" || word == "--help" || word == "--version";
}

std::string command_line_fault(int argc, const char* const* argv,
                               const std::function<OptionShape(const std::string&)>& shape)
{
    std::set<std::string> seen;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (is_help_or_version(word)) {
            return "";  // the words after it are never looked at
        }
        if (word == "-q") {
            continue;
        }
        if (word.rfind("--", 0) != 0 || word.size() == 2) {
            if (word.size() > 1 && word[0] == '-' && word != "--") {
                return "unknown option \"" + word + "\" (options start with --; -h is the help)";
            }
            return "unexpected word \"" + word + "\" (options start with --; -h is the help)";
        }
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const OptionShape option = shape(name);
        if (!option.known) {
            return "unknown option \"" + name + "\" (see --help)";
        }
        if (!seen.insert(name).second && !option.repeatable && !option.value.empty()) {
            return name + ": given more than once; it takes one " + option.value;
        }
        std::string fault;
        if (option.value.empty()) {
            if (equals != std::string::npos) {
                fault = name + ": takes no value, got \"" + word.substr(equals + 1) + "\"";
            }
        } else if (equals != std::string::npos) {
            fault = refuse_value(name, word.substr(equals + 1));
        } else if (i + 1 < argc) {
            fault = refuse_value(name, argv[++i]);
        } else {
            fault = name + ": needs a value, " + option.value;
        }
        if (!fault.empty()) {
            return fault;
        }
    }
    return "";
}

} // namespace app

namespace app {

std::optional<SongPosition> parse_song_position(const std::string& text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    const std::optional<unsigned> order = parse_whole_number(text.substr(0, colon), 255);
    const std::optional<unsigned> row = parse_whole_number(text.substr(colon + 1), 63);
    if (!order || !row) {
        return std::nullopt;
    }
    return SongPosition{static_cast<std::uint8_t>(*order), static_cast<std::uint8_t>(*row)};
}

} // namespace app
