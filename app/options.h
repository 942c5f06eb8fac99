// Parsing of the command line's values: sizes, times, screenshot requests.
#pragma once

#include <optional>
#include <string>

#include "app/capture.h"
#include "app/scaler.h"

namespace app {

// "WxH" (also "WXH"); each side within 1..limit. Empty when malformed.
std::optional<Size> parse_size(const std::string& text, int max_width, int max_height);

// Decimal seconds ("7", "7.25") as picoseconds, exact to the picosecond.
std::optional<machine::Picoseconds> parse_seconds(const std::string& text);

// A whole decimal number from 0 to `max`, digits only. Empty when malformed.
std::optional<unsigned> parse_whole_number(const std::string& text, unsigned max);

// "SECONDS:FILE.png". Throws Failure naming what is wrong.
ScreenshotRequest parse_screenshot(const std::string& text);

} // namespace app
