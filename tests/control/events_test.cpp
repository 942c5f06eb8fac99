// The frame loop's event bits and their names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control/events.h"

namespace {

TEST(Events, TheBitsNamesFollowTheFrameLoopsEvents)
{
    struct Case {
        std::uint8_t bit;
        const char* name;
    };
    const Case cases[] = {
        {EV_BEAT, "beat"},     {EV_NEXT_TEXTURE, "next texture"},
        {EV_GLYPH, "glyph"},   {EV_PAGE, "page"},
        {EV_RESUME, "resume"}, {0x20, "20h"},
        {0x40, "40h"},         {0x80, "80h"},
    };
    for (const Case& c : cases) {
        int index = 0;
        while ((1 << index) != c.bit) {
            ++index;
        }
        EXPECT_STREQ(event_bit_names[index], c.name) << "bit " << int{c.bit};
    }
}

TEST(Events, EachEventHasItsLabelInTheNamesOrder)
{
    // The label is the name's last word in capitals ("next texture":
    // TEXTURE), and only the frame loop's events have one.
    for (int i = 0; i < EVENT_COUNT; ++i) {
        const char* name = event_bit_names[i];
        const char* last = std::strrchr(name, ' ');
        std::string word = last != nullptr ? last + 1 : name;
        for (char& c : word) {
            c = static_cast<char>(c - 'a' + 'A');
        }
        EXPECT_EQ(word, event_labels[i]) << i;
    }
    EXPECT_EQ(1u << (EVENT_COUNT - 1), unsigned{EV_RESUME});
}

}  // namespace
