/*
 * Turns the text of single option values into numbers and finds the first fault in the words of a
 * command line. The value parsers answer with an empty optional for text they refuse, leaving the
 * message to the caller; command_line_fault returns the message itself. It holds no list of
 * options: the shape callback describes each long name it meets, and nothing is kept between
 * calls.
 */
#include "app/cli/options.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "app/error.h"

namespace app {

namespace {

bool all_digits(const std::string& text, int (*is_digit)(int))
{
    // all_of holds for an empty range, so empty text needs its own test. The unsigned char
    // parameter matters because the cctype functions are undefined for negative values other than
    // EOF.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [is_digit](unsigned char c) { return is_digit(c) != 0; });
}

}  // namespace

std::optional<std::uint16_t> parse_card_port(const std::string& text)
{
    // Four digits at most keep stoul far from overflow, and the digit test keeps out the signs,
    // blanks and 0x it would accept.
    if (text.size() > 4 || !all_digits(text, std::isxdigit)) {
        return std::nullopt;
    }
    unsigned long port = std::stoul(text, nullptr, 16);
    // "220" passes; "225" leaves a remainder of 5 and is refused.
    if (port < 0x210 || port > 0x260 || port % 0x10 != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

std::optional<unsigned> parse_kilobytes(const std::string& text, unsigned low, unsigned high)
{
    std::optional<unsigned> count = parse_whole_number(text, high);
    if (!count || *count < low) {
        return std::nullopt;
    }
    return count;
}

namespace {

std::string refuse_value(const std::string& option, const std::string& value)
{
    if (value.empty()) {
        return option + ": the value is empty";
    }
    if (value[0] == '-' && value.size() > 1 &&
        (std::isdigit(static_cast<unsigned char>(value[1])) || value[1] == '.')) {
        return option + ": \"" + value + "\" is negative; its values start at 0";
    }
    if (value[0] == '-' && value != "-") {
        return option + ": expected a value, got \"" + value + "\"";
    }
    return "";
}

}  // namespace

bool is_help_or_version(const std::string& word) { return word == "-h" || word == "--help" || word == "--version"; }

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
        // insert stands first so that it runs for every known name; a repeated flag passes because
        // its placeholder is empty.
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
            // Stepping i uses up the next word, so the loop never judges it as an option: in
            // "--wav -h" the -h is refused as a value, not taken as help.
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

}  // namespace app

namespace app {

std::optional<SongPosition> parse_song_position(const std::string& text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    // Both limits fit in a byte, so the casts below lose nothing: "12:5" gives order 12, row 5.
    const std::optional<unsigned> order = parse_whole_number(text.substr(0, colon), 255);
    const std::optional<unsigned> row = parse_whole_number(text.substr(colon + 1), 63);
    if (!order || !row) {
        return std::nullopt;
    }
    return SongPosition{static_cast<std::uint8_t>(*order), static_cast<std::uint8_t>(*row)};
}

}  // namespace app
