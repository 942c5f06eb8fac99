// Parsing of the command line's values: sizes, times, screenshot requests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/outputs/capture.h"
#include "app/run/seek.h"
#include "app/view/scaler.h"

namespace app {

// "WxH" (also "WXH"); each side within 1..limit. Empty when malformed.
std::optional<Size> parse_size(const std::string& text, int max_width, int max_height);

// Decimal seconds ("7", "7.25") as picoseconds, exact to the picosecond,
// of at most this many whole digits.
inline constexpr std::size_t MAX_SECONDS_DIGITS = 6;
std::optional<machine::Picoseconds> parse_seconds(const std::string& text);
// Whether `text` has the form of decimal seconds, whatever its size.
bool looks_like_seconds(const std::string& text);
// What is wrong with `text` that parse_seconds refused, after its quoted
// form in a message: too large, or no time at all (`example` shows one).
std::string seconds_fault(const std::string& text, const char* example);

// "ORDER:ROW", a place in the song: an order from 0 to 255 and a row from 0
// to 63, decimal digits only. Empty otherwise.
std::optional<SongPosition> parse_song_position(const std::string& text);

// A whole decimal number from 0 to `max`, digits only. Empty when malformed.
std::optional<unsigned> parse_whole_number(const std::string& text, unsigned max);

// "SECONDS:FILE.png". Throws Failure naming what is wrong.
ScreenshotRequest parse_screenshot(const std::string& text);

// The card's base port as hex digits only ("220"): one of 210h, 220h, ...,
// 260h. Empty otherwise (also for "0x220", " 220", "+220", "-220").
std::optional<std::uint16_t> parse_card_port(const std::string& text);

// A count of kilobytes in decimal digits only, within low..high. Empty
// otherwise (also for "0x200", "1e3", " 512").
std::optional<unsigned> parse_kilobytes(const std::string& text, unsigned low, unsigned high);

// -h, --help and --version: each prints and ends the program where it
// stands on the command line, whatever follows it.
bool is_help_or_version(const std::string& word);

// What the command line's parser knows of a long option ("--wav").
struct OptionShape {
    bool known = false;
    std::string value;        // the placeholder of its value ("FILE"); "" for a flag
    bool repeatable = false;  // may be given more than once
};

// Looks at the words of the command line before they are parsed, for what
// the parser would take wrongly or report in words of its own: an unknown
// option, a word that is no option, a single-dash word other than -h and
// -q, a value that is missing, empty or itself an option ("--wav
// --headless"; "-" alone is a value: standard output), a value given to a
// flag, an option given twice that takes one value. The words after -h,
// --help or --version are not looked at. Returns one line naming the word,
// or "".
std::string command_line_fault(int argc, const char* const* argv,
                               const std::function<OptionShape(const std::string&)>& shape);

} // namespace app
