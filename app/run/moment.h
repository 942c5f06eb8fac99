// A moment of the run as the program's messages and files write it: whole
// seconds and the fraction to the microsecond, exact (never rounded up, so
// that a moment just past another never reads as equal to it).
#pragma once

#include <cstdio>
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

} // namespace app
