// The values the outputs' options take, which the command line's other
// options share: sizes and whole numbers (times: app/run/moment.h).
#pragma once

#include <optional>
#include <string>

#include "app/view/scaler.h"

namespace app {

// "WxH" (also "WXH"); each side within 1..limit. Empty when malformed.
std::optional<Size> parse_size(const std::string& text, int max_width, int max_height);

// A whole decimal number from 0 to `max`, at most six digits and digits
// only. Empty when malformed.
std::optional<unsigned> parse_whole_number(const std::string& text, unsigned max);

}  // namespace app
