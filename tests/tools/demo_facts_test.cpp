// The maker's facts file in an asset folder: what each line gives, every
// fault of it named by its line, and the folder's check telling them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_folder.h"
#include "tools/assetio/assetio.h"
#include "tools/assetio/demo_facts.h"

namespace {

namespace fs = std::filesystem;
using namespace tools_test;

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(DemoFacts, EachLineGivesItsFact)
{
    struct Case {
        const char* what;
        std::string text;
        assetio::DemoFacts facts;
    };
    // Eighty characters is a length still accepted; the author below reaches it with a two-byte
    // character and 79 plain ones, 81 bytes in all.
    const std::string eighty(80, 'x');
    // Expected facts are filled by position: given, title, author, description, preview_ms. The
    // three texts could be swapped and still compile. A preview is written in seconds and kept in
    // milliseconds, so 12.5 becomes 12500.
    const Case cases[] = {
        {"every key, spaces around the colon trimmed",
         "title:  Night Drive \nauthor:A. Maker\ndescription: Turns & zooms\npreview: 12.5\n",
         {true, "Night Drive", "A. Maker", "Turns & zooms", 12500}},
        {"comments, blank lines, CRLF and no last newline",
         "# made for a party\r\n\r\n  \ntitle: T\r\npreview: 0",
         {true, "T", "", "", 0}},
        {"the preview's default, and a colon inside a value",
         "title: Part 2: the return\n",
         {true, "Part 2: the return", "", "", assetio::DEFAULT_PREVIEW_MS}},
        {"the longest title, counted in characters, not bytes",
         "title: " + eighty + "\nauthor: \xc3\xa9" + std::string(79, 'e'),
         {true, eighty, "\xc3\xa9" + std::string(79, 'e'), "", assetio::DEFAULT_PREVIEW_MS}},
        {"the latest preview, three decimals", "preview: 3600.000\n", {true, "", "", "", 3600000}},
        {"an empty file", "", {true, "", "", "", assetio::DEFAULT_PREVIEW_MS}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        assetio::DemoFacts facts;
        EXPECT_TRUE(assetio::parse_demo_facts("d", bytes_of(c.text), facts).empty());
        // True even for the empty file: it tells that there was a file, not that a key was found.
        EXPECT_EQ(facts.given, c.facts.given);
        EXPECT_EQ(facts.title, c.facts.title);
        EXPECT_EQ(facts.author, c.facts.author);
        EXPECT_EQ(facts.description, c.facts.description);
        EXPECT_EQ(facts.preview_ms, c.facts.preview_ms);
    }
}

TEST(DemoFacts, EveryFaultIsNamedByItsLine)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> faults;
    };
    const std::string file = (fs::path("d") / "demo.txt").string();
    // Parsing goes on after a bad line, and the faults come in line order. In the UTF-8 case the
    // preview line is faulted for its bytes alone, not for its moment as well.
    const Case cases[] = {
        {"a key twice, an unknown key, no colon",
         "title: a\ntitle: b\ncolour: red\njust words\n",
         {file + ": line 2: title given again (first on line 1)",
          file + ": line 3: \"colour\" is not a key of this file (keys: title, author, description, preview)",
          file + ": line 4: not \"key: value\" (keys: title, author, description, preview)"}},
        {"keys are lower case",
         "Title: a\n",
         {file + ": line 1: \"Title\" is not a key of this file (keys: title, author, description, preview)"}},
        {"an empty value", "author:   \n", {file + ": line 1: author is empty"}},
        {"one character too many",
         "description: " + std::string(301, 'x') + "\n",
         {file + ": line 1: description has 301 characters, more than 300"}},
        {"bytes that are not UTF-8: a lone continuation, a cut sequence, an overlong slash, a surrogate",
         "title: \x80\nauthor: \xc3\ndescription: \xc0\xaf\npreview: \xed\xa0\x80\n",
         {file + ": line 1: not UTF-8 text", file + ": line 2: not UTF-8 text", file + ": line 3: not UTF-8 text",
          file + ": line 4: not UTF-8 text"}},
        {"control characters, a tab allowed",
         "title: a\tb\nauthor: a\x1b[31m\ndescription: \x7f\n",
         {file + ": line 2: holds a control character", file + ": line 3: holds a control character"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        assetio::DemoFacts facts;
        EXPECT_EQ(assetio::parse_demo_facts("d", bytes_of(c.text), facts), c.faults);
    }
    // Digits are needed on both sides of a point, 1.2345 has a fourth decimal and 3600.001 is one
    // millisecond past the top. 99999999 seconds would not fit 32 bits as milliseconds.
    const char* const MOMENTS[] = {"12.", ".5", "1.2345", "3600.001", "-1", "1e3", "12 s", "99999999"};
    for (const char* moment : MOMENTS) {
        SCOPED_TRACE(moment);
        assetio::DemoFacts facts;
        const std::vector<std::string> faults =
            assetio::parse_demo_facts("d", bytes_of(std::string("preview: ") + moment), facts);
        // Stops here on an empty list, since faults[0] below would read past its end.
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0], file + ": line 1: preview is \"" + moment +
                                 "\"; give the picture's moment in seconds, such as 12.5 (at most three decimals, "
                                 "at most 3600)");
        // A refused moment leaves the default in place; the 12 of "12." must not slip through.
        EXPECT_EQ(facts.preview_ms, assetio::DEFAULT_PREVIEW_MS);
    }
}

// In a folder: optional, checked with the folder, told by what it holds,
// and not warned of as a file the demo ignores (a twin in another case is).
TEST(DemoFacts, TheFolderCheckReadsIt)
{
    FolderCopy folder;
    const fs::path d = folder.path();
    assetio::DemoFacts facts;
    // No demo.txt yet: its absence is no fault, and given stays false.
    EXPECT_TRUE(assetio::read_demo_facts(d, facts).empty());
    EXPECT_FALSE(facts.given);

    write_bytes(d / "demo.txt", bytes_of("title: T\nauthor: A\ndescription: abc\npreview: 7.25\n"));
    EXPECT_TRUE(assetio::check_asset_folder(d).empty());
    EXPECT_TRUE(assetio::asset_folder_warnings(d).empty());
    EXPECT_TRUE(assetio::read_demo_facts(d, facts).empty());
    EXPECT_EQ(assetio::describe_demo_facts(d, facts),
              (d / "demo.txt").string() +
                  ": title \"T\", author \"A\", description of 3 characters, preview at 7.25 s");
    // The description comes from the facts passed in, not from the file, which still holds title
    // T. Empty texts print as none and the default preview as 20 s.
    facts = assetio::DemoFacts{};
    facts.given = true;
    EXPECT_EQ(assetio::describe_demo_facts(d, facts),
              (d / "demo.txt").string() + ": title none, author none, description none, preview at 20 s");

    write_bytes(d / "demo.txt", bytes_of("title: T\nsubtitle: S\n"));
    EXPECT_EQ(assetio::check_asset_folder(d),
              std::vector<std::string>{(d / "demo.txt").string() +
                                       ": line 2: \"subtitle\" is not a key of this file (keys: title, author, "
                                       "description, preview)"});

    // One byte past the limit gives a single fault. Only its path prefix is pinned below: rfind
    // from position 0 can match at the start alone.
    write_bytes(d / "demo.txt", std::vector<uint8_t>(assetio::DEMO_FACTS_LIMIT + 1, 'x'));
    const std::vector<std::string> large = assetio::check_asset_folder(d);
    ASSERT_EQ(large.size(), 1u);
    EXPECT_EQ(large[0].rfind((d / "demo.txt").string() + ": ", 0), 0u) << large[0];

    // The file has to go first, or the folder could not take its name. A folder there is both a
    // fault and a warning.
    fs::remove(d / "demo.txt");
    fs::create_directory(d / "demo.txt");
    EXPECT_EQ(assetio::check_asset_folder(d).size(), 1u) << "a folder under the file's name";
    EXPECT_EQ(assetio::asset_folder_warnings(d),
              std::vector<std::string>{(d / "demo.txt").string() + ": not read by the demo (a folder it ignores)"});
    // Removes the empty folder before the twin is written; where file names ignore case, the two
    // would collide.
    fs::remove(d / "demo.txt");
    write_bytes(d / "Demo.txt", bytes_of("title: T\n"));
    EXPECT_EQ(assetio::asset_folder_warnings(d),
              std::vector<std::string>{(d / "Demo.txt").string() + ": not read by the demo (a file it ignores)"});
}

}  // namespace
