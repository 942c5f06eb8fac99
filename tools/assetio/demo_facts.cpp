/*
 * Turns the bytes of an asset folder's facts file into a DemoFacts record and a list of faults,
 * and words such a record as one line for display. Reading fetches the bytes and hands them to the
 * parser, which takes one line at a time: encoding, control characters, key, repetition and value
 * are checked in that order. A line yields at most one fault and parsing then goes on, so one pass
 * tells the faults of the whole text. The table of keys drives both the lookup and the length
 * limits.
 */
#include "tools/assetio/demo_facts.h"

#include <cerrno>
#include <system_error>

#include "tools/assetio/file_read.h"

namespace assetio {

namespace {

struct Field {
    const char* key;
    std::string DemoFacts::*value;  // null for the preview's moment
    size_t longest;                 // characters
};

// The position here also indexes `given_on` in the parser. The messages there spell out the keys
// by hand, so a new key must be added to them too. The preview's 0 is no limit: its null member is
// tested before any length is.
constexpr Field FIELDS[] = {
    {"title", &DemoFacts::title, 80},
    {"author", &DemoFacts::author, 80},
    {"description", &DemoFacts::description, 300},
    {"preview", nullptr, 0},
};

// The number of characters in `text` when it is well-formed UTF-8 (no
// overlong forms, no surrogates), else -1.
long utf8_length(const std::string& text)
{
    long count = 0;
    for (size_t i = 0; i < text.size(); ++count) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t more = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : 4;
        if (more == 4) {
            return -1;  // a continuation byte or 0xF8 and up where a character begins
        }
        // The mask keeps the lead byte's payload bits. For C3 A9, `more` is 1 and the mask 0x1F,
        // giving 3; the next byte adds 0x29, so the code is 3 * 64 + 41 = 233.
        uint32_t code = more == 0 ? lead : lead & (0x3F >> more);
        for (size_t k = 1; k <= more; ++k) {
            if (i + k >= text.size()) {
                return -1;
            }
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 2) {
                return -1;
            }
            code = code << 6 | (next & 0x3F);
        }
        // The least code that needs each number of continuation bytes: C0 80 decodes to 0, below
        // 0x80, and is refused as overlong.
        static constexpr uint32_t SMALLEST[] = {0, 0x80, 0x800, 0x10000};
        if (code < SMALLEST[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return -1;
        }
        i += more + 1;
    }
    return count;
}

std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    // Some character is neither blank nor tab here, so the search from the end finds one too.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Seconds as "12" or "12.5" (at most three decimals) in milliseconds, or
// false.
bool parse_moment(const std::string& text, uint32_t& ms)
{
    uint64_t whole = 0;
    size_t i = 0;
    // Eight digits at most keep the sum far from overflow; a ninth stays unread and fails the
    // length test at the end.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 8; ++i) {
        whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    if (i == 0) {
        return false;
    }
    uint64_t thousandths = 0;
    if (i < text.size() && text[i] == '.') {
        size_t digits = 0;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3; ++i, ++digits) {
            thousandths = thousandths * 10 + static_cast<uint64_t>(text[i] - '0');
        }
        if (digits == 0) {
            return false;
        }
        // Pads to thousandths: "12.5" reads 5 with one digit, becomes 500, and the total is 12500.
        for (; digits < 3; ++digits) {
            thousandths *= 10;
        }
    }
    const uint64_t total = whole * 1000 + thousandths;
    if (i != text.size() || total > LONGEST_PREVIEW_MS) {
        return false;
    }
    ms = static_cast<uint32_t>(total);
    return true;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::vector<std::string> parse_demo_facts(const std::filesystem::path& folder, const std::vector<uint8_t>& bytes,
                                          DemoFacts& facts)
{
    const std::string file = (folder / DEMO_FACTS_FILE).string();
    std::vector<std::string> faults;
    facts = DemoFacts{};
    facts.given = true;
    const std::string text(bytes.begin(), bytes.end());
    // The line each key was first seen on; 0 means not yet, as lines count from 1.
    unsigned given_on[std::size(FIELDS)] = {};
    unsigned number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        auto fault = [&](const std::string& what) {
            faults.push_back(file + ": line " + std::to_string(number) + ": " + what);
        };
        // Checked before anything else, so that the lengths taken of the value below are never -1:
        // trimming and splitting cut only at ASCII characters.
        if (utf8_length(line) < 0) {
            fault("not UTF-8 text");
            continue;
        }
        bool control = false;
        for (const char c : line) {
            const auto u = static_cast<unsigned char>(c);
            control = control || (u < 0x20 && c != '\t') || u == 0x7F;
        }
        if (control) {
            fault("holds a control character");
            continue;
        }
        const std::string bare = trim(line);
        if (bare.empty() || bare.front() == '#') {
            continue;  // a blank line or a comment
        }
        // Only the first colon splits the line, so "title: A: B" gives the value "A: B".
        const size_t colon = bare.find(':');
        if (colon == std::string::npos) {
            fault("not \"key: value\" (keys: title, author, description, preview)");
            continue;
        }
        const std::string key = trim(bare.substr(0, colon));
        const std::string value = trim(bare.substr(colon + 1));
        size_t f = 0;
        while (f < std::size(FIELDS) && key != FIELDS[f].key) {
            ++f;
        }
        if (f == std::size(FIELDS)) {
            fault(quoted(key) + " is not a key of this file (keys: title, author, description, preview)");
            continue;
        }
        if (given_on[f] != 0) {
            fault(key + " given again (first on line " + std::to_string(given_on[f]) + ")");
            continue;
        }
        // Noted before the value is judged, so a key whose first value was faulty still counts as
        // given.
        given_on[f] = number;
        if (value.empty()) {
            fault(key + " is empty");
        } else if (FIELDS[f].value == nullptr) {
            // A refused value leaves `preview_ms` at its default.
            if (!parse_moment(value, facts.preview_ms)) {
                fault("preview is " + quoted(value) +
                      "; give the picture's moment in seconds, such as 12.5 "
                      "(at most three decimals, at most 3600)");
            }
        } else if (static_cast<size_t>(utf8_length(value)) > FIELDS[f].longest) {
            fault(key + " has " + std::to_string(utf8_length(value)) + " characters, more than " +
                  std::to_string(FIELDS[f].longest));
        } else {
            facts.*FIELDS[f].value = value;
        }
    }
    return faults;
}

std::vector<std::string> read_demo_facts(const std::filesystem::path& folder, DemoFacts& facts)
{
    const std::filesystem::path path = folder / DEMO_FACTS_FILE;
    std::error_code error;
    // The link itself is looked at, not its target: a dangling link counts as present and gets a
    // fault from the read instead of passing for no file.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        return {};
    }
    std::vector<uint8_t> bytes;
    const std::string fault = read_regular_file(path, DEMO_FACTS_LIMIT, bytes);
    if (!fault.empty()) {
        // An unreadable file still counts as given, with every fact at its default.
        facts = DemoFacts{};
        facts.given = true;
        return {path.string() + ": " + fault};
    }
    return parse_demo_facts(folder, bytes, facts);
}

std::string describe_demo_facts(const std::filesystem::path& folder, const DemoFacts& facts)
{
    auto said = [](const std::string& value) { return value.empty() ? std::string("none") : quoted(value); };
    const uint32_t ms = facts.preview_ms;
    std::string moment = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        // Adding 1000 keeps the leading zeros: for 12050 ms, 50 becomes "1050", then "050", then
        // "05", shown as 12.05. The remainder is not 0 here, so a digit is left after the zeros
        // are cut.
        std::string decimals = std::to_string(1000 + ms % 1000).substr(1);
        decimals.erase(decimals.find_last_not_of('0') + 1);
        moment += "." + decimals;
    }
    return (folder / DEMO_FACTS_FILE).string() + ": title " + said(facts.title) + ", author " + said(facts.author) +
           ", description " +
           (facts.description.empty() ? std::string("none")
                                      : "of " + std::to_string(utf8_length(facts.description)) + " characters") +
           ", preview at " + moment + " s";
}

}  // namespace assetio
