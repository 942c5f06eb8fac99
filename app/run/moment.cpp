/*
 * Turns decimal seconds into picoseconds with integer arithmetic alone, and words the complaint
 * when the text is refused. The form check exists again without the size limit, so the message can
 * tell an oversized number from malformed text.
 */
#include "app/run/moment.h"

#include <algorithm>
#include <cctype>

namespace app {

std::optional<machine::Picoseconds> parse_seconds(const std::string& text)
{
    std::size_t dot = text.find('.');
    std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    auto digits = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    };
    // Comes before std::stoull, which throws on empty or non-numeric text; the digit limit also
    // keeps the product below within 64 bits. Both "7." and ".5" are refused.
    if (whole.empty() || whole.size() > MAX_SECONDS_DIGITS || !digits(whole) || !digits(fraction) ||
        (dot != std::string::npos && fraction.empty())) {
        return std::nullopt;
    }
    machine::Picoseconds ps = std::stoull(whole) * machine::PS_PER_SECOND;
    // "7.25" becomes 250000000000 here, and no fraction twelve zeros.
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
    // For text parse_seconds refused, a good form leaves only the length to blame.
    if (looks_like_seconds(text)) {
        return "is more seconds than a run may take (at most " + std::string(MAX_SECONDS_DIGITS, '9') + ")";
    }
    return std::string("is not a time in seconds (a number like ") + example + ")";
}

}  // namespace app
