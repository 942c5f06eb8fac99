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

// Decimal seconds ("7", "7.25") as picoseconds, exact to the picosecond.
std::optional<machine::Picoseconds> parse_seconds(const std::string& text);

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

// Looks at the words of the command line before they are parsed, for what
// the parser would take wrongly: a single-dash word other than -h and -
// (an unknown option), a value that is itself an option ("--wav
// --headless"; "-" alone is a value: standard output), an empty value.
// `takes_value` says whether a long option takes a value. Returns one line
// naming the word, or "".
std::string command_line_fault(int argc, const char* const* argv,
                               const std::function<bool(const std::string&)>& takes_value);

} // namespace app
