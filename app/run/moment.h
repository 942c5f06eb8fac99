// A moment of the run as the program's messages and files write it: whole
// seconds and the fraction to the microsecond, exact (never rounded up, so
// that a moment just past another never reads as equal to it); and as the
// options give it, in decimal seconds.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "machine/pc.h"

namespace app {

// "60.782153" for 60.782153 s and a few picoseconds.
inline std::string seconds_digits(machine::Picoseconds ps)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(ps / machine::PS_PER_SECOND),
                  static_cast<unsigned long long>(ps % machine::PS_PER_SECOND / 1'000'000));
    return text;
}

// The same with its unit, for messages: "60.782153 s".
inline std::string seconds_text(machine::Picoseconds ps) { return seconds_digits(ps) + " s"; }

// Decimal seconds ("7", "7.25") as picoseconds, exact to the picosecond,
// of at most this many whole digits.
inline constexpr std::size_t MAX_SECONDS_DIGITS = 6;
std::optional<machine::Picoseconds> parse_seconds(const std::string& text);
// Whether `text` has the form of decimal seconds, whatever its size.
bool looks_like_seconds(const std::string& text);
// What is wrong with `text` that parse_seconds refused, after its quoted
// form in a message: too large, or no time at all (`example` shows one).
std::string seconds_fault(const std::string& text, const char* example);

}  // namespace app
