// The command line's values in their documented forms only, and the words
// the option parser would otherwise take wrongly.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/cli/options.h"

namespace {

// A port is written as bare hex digits, so "220" means 0x220 and a leading zero does no harm.
// Being valid hex is not enough: "200", "215" and "24a" parse as numbers but must still give
// nullopt.
TEST(Options, TheCardPortIsHexDigitsOnly)
{
    struct Case {
        const char* text;
        std::optional<std::uint16_t> port;
    };
    // Two rows guard against wrapped numbers. Negating FFFFFFFFFFFFFDE0 in 64 bits gives 0x220,
    // and cutting 0x10220 down to 16 bits leaves 0x0220, so a parser that negates or narrows
    // before its range check would accept both.
    const Case cases[] = {
        {"210", 0x210},
        {"220", 0x220},
        {"260", 0x260},
        {"24a", std::nullopt},
        {"24A", std::nullopt},
        {"240", 0x240},
        {"0220", 0x220},
        // Forms a general number parser takes as 220h.
        {"0x220", std::nullopt},
        {" 220", std::nullopt},
        {" +220", std::nullopt},
        {"+220", std::nullopt},
        {"220 ", std::nullopt},
        {"-FFFFFFFFFFFFFDE0", std::nullopt},
        {"10220", std::nullopt},
        // Not a card's port.
        {"", std::nullopt},
        {"200", std::nullopt},
        {"215", std::nullopt},
        {"270", std::nullopt},
        {"fff", std::nullopt},
    };
    // Comparing the optionals checks refusal and value together, since nullopt equals only
    // nullopt. The quotes in the failure text make leading and trailing blanks visible.
    for (const Case& c : cases) {
        EXPECT_EQ(app::parse_card_port(c.text), c.port) << '"' << c.text << '"';
    }
}

TEST(Options, KilobytesAreDecimalDigitsOnly)
{
    struct Case {
        const char* text;
        std::optional<unsigned> kilobytes;
    };
    // A leading zero must not switch to octal: "0512" is 512, not 330. "0x200" would also be 512
    // if prefixes were read, yet it is refused. The last row does not fit in 32 bits, so it must
    // fail and not wrap.
    const Case cases[] = {
        {"1", 1u},
        {"512", 512u},
        {"640", 640u},
        {"0512", 512u},
        {"0", std::nullopt},
        {"641", std::nullopt},
        {"0x200", std::nullopt},
        {"1e3", std::nullopt},
        {" 512", std::nullopt},
        {"+512", std::nullopt},
        {"-512", std::nullopt},
        {"512k", std::nullopt},
        {"", std::nullopt},
        {"99999999999", std::nullopt},
    };
    // The limits are the caller's, passed here as 1 and 640, and both ends are accepted; 0 and 641
    // fall just outside.
    for (const Case& c : cases) {
        EXPECT_EQ(app::parse_kilobytes(c.text, 1, 640), c.kilobytes) << '"' << c.text << '"';
    }
}

TEST(Options, WordsTheParserWouldTakeWronglyAreNamed)
{
    // Tells the checker about each option: whether it is known, the name of its value (empty when
    // it takes none), and whether it may be repeated. An unlisted name gets a default OptionShape,
    // which must come out as "unknown option". The map lives only for the call, so the shape is
    // returned by value.
    auto shape = [](const std::string& name) {
        const std::map<std::string, app::OptionShape> known = {
            {"--wav", {true, "FILE", false}},      {"--report", {true, "FILE", false}},
            {"--card-port", {true, "HEX", false}}, {"--screenshot", {true, "SECONDS:FILE", true}},
            {"--headless", {true, "", false}},     {"--mute", {true, "", false}},
        };
        auto found = known.find(name);
        return found != known.end() ? found->second : app::OptionShape{};
    };
    struct Case {
        std::vector<const char*> words;
        const char* fault;  // the message, or "" for none
    };
    // A lone "-" is accepted as a value but not as a word of its own, while a longer word starting
    // with a dash is refused as a value in both the spaced and the "=" form. Repeats count across
    // both forms, as "--report=a" followed by "--report" shows. An option without a value, such as
    // --headless, may be repeated even though its last field is false.
    const Case cases[] = {
        {{"--wav", "a.wav", "--headless"}, ""},
        {{"--wav", "-"}, ""},
        {{"--wav=-"}, ""},
        {{"-h"}, ""},
        // The help and the version end the program where they stand.
        {{"--help", "--bogus"}, ""},
        {{"--headless", "--version", "stray"}, ""},
        {{"--bogus", "--help"}, "unknown option \"--bogus\" (see --help)"},
        {{"-q", "--headless"}, ""},
        {{"--headless", "--mute"}, ""},
        {{"--headless", "--headless"}, ""},
        {{"--screenshot", "1:a.png", "--screenshot", "2:b.png"}, ""},
        {{"--wav", "--headless"}, "--wav: expected a value, got \"--headless\""},
        {{"--wav=--headless"}, "--wav: expected a value, got \"--headless\""},
        {{"--card-port", "-FFFFFFFFFFFFFDE0"}, "--card-port: expected a value, got \"-FFFFFFFFFFFFFDE0\""},
        {{"--wav", ""}, "--wav: the value is empty"},
        {{"--report="}, "--report: the value is empty"},
        {{"-headless"}, "unknown option \"-headless\" (options start with --; -h is the help)"},
        {{"--headless", "-x"}, "unknown option \"-x\" (options start with --; -h is the help)"},
        // The word after a value is looked at again as a word of its own.
        {{"--wav", "a.wav", "-wav", "b.wav"}, "unknown option \"-wav\" (options start with --; -h is the help)"},
        {{"--bogus"}, "unknown option \"--bogus\" (see --help)"},
        {{"--bogus=1"}, "unknown option \"--bogus\" (see --help)"},
        {{"demo.mp4"}, "unexpected word \"demo.mp4\" (options start with --; -h is the help)"},
        {{"--headless", "--"}, "unexpected word \"--\" (options start with --; -h is the help)"},
        {{"--headless", "-"}, "unexpected word \"-\" (options start with --; -h is the help)"},
        {{"--headless", "--wav"}, "--wav: needs a value, FILE"},
        {{"--headless=yes"}, "--headless: takes no value, got \"yes\""},
        {{"--mute="}, "--mute: takes no value, got \"\""},
        {{"--wav", "a.wav", "--wav", "b.wav"}, "--wav: given more than once; it takes one FILE"},
        {{"--report=a", "--report", "b"}, "--report: given more than once; it takes one FILE"},
    };
    for (const Case& c : cases) {
        // The program name takes the first place, as in main's argv. Unlike main's, this array has
        // no null pointer at its end, so the checker must stop at the count.
        std::vector<const char*> argv = {"zantofluxer"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        std::string fault = app::command_line_fault(static_cast<int>(argv.size()), argv.data(), shape);
        // The failure text uses front(), so each case needs at least one word.
        EXPECT_EQ(fault, c.fault) << c.words.front() << " ...";
    }
}

}  // namespace
