// The exported page's making, on small pages of its own: each part of the
// head written anew from the maker's facts (escaped), the image in its
// holder, a page that is not the web build's refused naming what it lacks,
// and where a page URL puts the preview.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/export/page_making.h"

namespace {

// The parts of the web build's page that the export writes anew, and no more.
const std::string TEMPLATE =
    "<head>\n<title>built-in</title>\n<meta name=\"description\" content=\"built-in words\">\n"
    "<meta property=\"og:type\" content=\"website\">\n<meta property=\"og:title\" content=\"built-in\">\n"
    "<meta property=\"og:description\" content=\"built-in words\">\n<meta property=\"og:image\" "
    "content=\"preview.png\">\n"
    "<meta property=\"og:image:width\" content=\"640\">\n<meta property=\"og:image:height\" content=\"480\">\n"
    "</head><body><h1 id=\"title\" class=\"for-readers\">built-in</h1>"
    "<noscript><img id=\"preview\" src=\"preview.png\" alt=\"\"></noscript>"
    "<script id=\"zanto-data-image\" type=\"application/octet-stream\"></script></body>";

// The image is fixed at the bytes 1, 2, 3, so a page that is made holds them as base64 "AQID". An
// empty `fault` means success, and the string returned is whatever `make_page` left in `out`,
// which the refusals below expect to be nothing.
std::string made(const std::string& page, const app::MakerPage& maker, std::string& fault)
{
    std::vector<std::uint8_t> out;
    fault = app::make_page(page, {1, 2, 3}, maker, out);
    return std::string(out.begin(), out.end());
}

TEST(PageMaking, TheHeadIsTheMakers)
{
    app::MakerPage maker;
    maker.facts.given = true;
    maker.facts.title = "A <b>\"bold\"</b> & more";
    maker.facts.author = "Me & you";
    maker.facts.description = "Words";
    // In base64 these four bytes, 89 50 4E 47, are "iVBORw==": the first three give "iVBO", and
    // the last gives "Rw" with padding.
    maker.preview_png = {0x89, 'P', 'N', 'G'};
    maker.page_url = "https://example.org/d/p.html";
    maker.preview_url = "https://example.org/d/p.png";
    std::string fault;
    const std::string page = made(TEMPLATE, maker, fault);
    ASSERT_EQ(fault, "");
    // The quotes are escaped as well as the angle brackets and ampersand, because the same text
    // stands both inside elements and inside a quoted `content` attribute.
    const std::string title = "A &lt;b&gt;&quot;bold&quot;&lt;/b&gt; &amp; more";
    // The author joins the title in `<title>` and the heading, while `og:title` carries the title
    // alone. The size must change too, from the template's 640 by 480 to 320 by 200.
    const std::vector<std::string> parts = {
        "<title>" + title + " by Me &amp; you</title>",
        "<meta name=\"description\" content=\"Words\">\n<meta name=\"author\" content=\"Me &amp; you\">",
        "<meta property=\"og:type\" content=\"website\">\n<meta property=\"og:url\" "
        "content=\"https://example.org/d/p.html\">",
        "<meta property=\"og:title\" content=\"" + title + "\">",
        "<meta property=\"og:description\" content=\"Words\">",
        std::string("<meta property=\"og:image\" content=\"https://example.org/d/p.png\">"),
        std::string("<meta property=\"og:image:width\" content=\"320\">"),
        std::string("<meta property=\"og:image:height\" content=\"200\">"),
        "<h1 id=\"title\" class=\"for-readers\">" + title + " by Me &amp; you</h1>",
        std::string("<img id=\"preview\" src=\"data:image/png;base64,iVBORw==\""),
        std::string("type=\"application/octet-stream\">AQID</script>"),
    };
    // Only the presence of the parts is checked, not their order. Where two tags must be
    // neighbours, one part spans both with the newline between them.
    for (const std::string& part : parts) {
        EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
    }
    // The template's title, descriptions and heading all say "built-in", so one word left over
    // shows a part that was not written anew.
    EXPECT_EQ(page.find("built-in"), std::string::npos) << page;

    // Without facts or a URL: the general words, the preview inlined in
    // the head too, and no URL or author.
    const std::string plain = made(TEMPLATE, app::MakerPage{{}, {1}, "", ""}, fault);
    ASSERT_EQ(fault, "");
    EXPECT_NE(plain.find("<title>A zantofluxer demo</title>"), std::string::npos);
    // The single preview byte 1 becomes "AQ==".
    EXPECT_NE(plain.find("<meta property=\"og:image\" content=\"data:image/png;base64,AQ==\">"), std::string::npos);
    EXPECT_EQ(plain.find("og:url"), std::string::npos);
    EXPECT_EQ(plain.find("name=\"author\""), std::string::npos);
}

TEST(PageMaking, APageNotTheWebBuildsIsRefused)
{
    struct Case {
        const char* what;
        std::string page;
        const char* says;
    };
    // Only the opening tag, so that a case can put content between it and `</script>`, or take it
    // away alone.
    const std::string holder = "<script id=\"zanto-data-image\" type=\"application/octet-stream\">";
    // The text comes in by value, so `TEMPLATE` stays whole for the next case. The part must occur
    // in it: erasing at `npos` throws, so a template that has drifted from these cases does not
    // pass unnoticed.
    auto without = [](std::string text, const std::string& part) { return text.erase(text.find(part), part.size()); };
    auto replaced = [](std::string text, const std::string& part, const std::string& by) {
        return text.replace(text.find(part), part.size(), by);
    };
    // A case spoils one thing in an otherwise good page, and `says` is what the fault must then
    // name. A holder is wrong when missing, doubled or already filled.
    const Case cases[] = {
        {"no holder", without(TEMPLATE, holder), "zanto-data-image"},
        {"a holder already filled", replaced(TEMPLATE, holder + "</script>", holder + "AAAA</script>"), "it is taken"},
        {"two holders", TEMPLATE + holder + "</script>", "zanto-data-image"},
        {"no title", without(TEMPLATE, "<title>built-in</title>"), "<title>"},
        {"no preview in the fallback", without(TEMPLATE, "<img id=\"preview\" src=\"preview.png\" alt=\"\">"),
         "<img id=\"preview\""},
        {"no description", without(TEMPLATE, "<meta name=\"description\" content=\"built-in words\">\n"),
         "<meta name=\"description\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string fault;
        // A refusal must leave no bytes in the output, not a page half written.
        EXPECT_EQ(made(c.page, app::MakerPage{}, fault), "");
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(fault.rfind("not the page of this program", 0), 0u) << fault;
        EXPECT_NE(fault.find(c.says), std::string::npos) << fault;
    }
}

TEST(PageMaking, ThePreviewGoesBesideThePage)
{
    struct Case {
        const char* url;
        const char* preview;  // null: refused
    };
    const Case cases[] = {
        {"https://example.org/demos/night.html", "https://example.org/demos/p.png"},
        {"https://example.org/demos/", "https://example.org/demos/p.png"},
        {"http://example.org", "http://example.org/p.png"},
        {"https://example.org:8080/a/b/c", "https://example.org:8080/a/b/p.png"},
        {"ftp://example.org/p.html", nullptr},
        {"example.org/p.html", nullptr},
        {"https://", nullptr},
        {"https:///p.html", nullptr},
        {"https://example.org/a page.html", nullptr},
        {"https://example.org/p.html?x=1", nullptr},
        {"https://example.org/p.html#t=1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string preview;
        const std::string fault = app::preview_url_beside(c.url, "p.png", preview);
        if (c.preview == nullptr) {
            EXPECT_NE(fault, "");
            // The fault must begin with the option's name and an opening quote.
            EXPECT_EQ(fault.rfind("--page-url: \"", 0), 0u) << fault;
        } else {
            EXPECT_EQ(fault, "");
            EXPECT_EQ(preview, c.preview);
        }
    }
}

}  // namespace
