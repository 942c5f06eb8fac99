// Parsing of the command line's values: places in the song, the card's
// port, memory sizes (sizes, times and whole numbers are the outputs' own,
// app/outputs/option_values.h and app/run/moment.h), and the words the
// parser would take wrongly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/outputs/option_values.h"
#include "app/run/moment.h"
#include "app/run/seek.h"
#include "app/view/scaler.h"

namespace app {

// "ORDER:ROW", a place in the song: an order from 0 to 255 and a row from 0
// to 63, decimal digits only. Empty otherwise.
std::optional<SongPosition> parse_song_position(const std::string& text);

// The card's base port as hex digits only ("220"): one of 210h, 220h, ...,
// 260h. Empty otherwise (also for "0x220", " 220", "+220", "-220").
std::optional<std::uint16_t> parse_card_port(const std::string& text);

// What --free-memory takes, in KB: conventional memory.
inline constexpr unsigned MIN_FREE_MEMORY_KB = 1;
inline constexpr unsigned MAX_FREE_MEMORY_KB = 640;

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

}  // namespace app
