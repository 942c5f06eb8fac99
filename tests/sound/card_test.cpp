// Card detection at 210h..260h, the no-card message, and initialisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "gf1_sequences.h"
#include "sound/gf1.h"
#include "support/recording_bus.h"

namespace {

using namespace gf1_test;
using test_support::describe;
using test_support::out8;
using test_support::RecordingBus;

using Gf1Card = Gf1Test;

TEST_F(Gf1Card, ProbeResetsTheCardAndTestsTwoDramBytes)
{
    FakeDram card(0x210);
    card.attach(bus);
    EXPECT_EQ(gf1_probe(), 1);
    EXPECT_EQ(bus.log, probe(0x210, 0xAA)) << describe(bus.log);
}

// Only AAh read back from DRAM byte 0 counts as a card.
TEST_F(Gf1Card, ProbeTakesOnlyAAhAsACard)
{
    struct Case {
        const char* name;
        std::uint8_t read;
        std::uint8_t found;
    } cases[] = {
        {"empty port range", 0xFF, 0},
        {"latch holding the last byte", 0x55, 0},
        {"zero", 0x00, 0},
        {"the probe byte", 0xAA, 1},
    };
    for (const Case& c : cases) {
        bus.log.clear();
        bus.read_values[0x317] = {c.read};
        EXPECT_EQ(gf1_probe(), c.found) << c.name;
        EXPECT_EQ(bus.log, probe(0x210, c.read)) << c.name << "\n" << describe(bus.log);
    }
}

TEST_F(Gf1Card, FindCardTriesTheSixBasesInOrder)
{
    struct Case {
        const char* name;
        std::uint16_t card_base;  // 0: no card anywhere
        std::uint16_t result;
        std::uint16_t last_probed;
    } cases[] = {
        {"card at 210h", 0x210, 0x210, 0x210},
        {"card at 240h", 0x240, 0x240, 0x240},
        {"card at 260h", 0x260, 0x260, 0x260},
        {"card at 200h is not looked for", 0x200, 0, 0x260},
        {"card at 270h is not looked for", 0x270, 0, 0x260},
        {"no card", 0, 0, 0x260},
    };
    for (const Case& c : cases) {
        sound_reset_state();
        RecordingBus case_bus;
        FakeDram card(c.card_base);
        card.attach(case_bus);
        EXPECT_EQ(gf1_find_card(), c.result) << c.name;
        Sequence expected;
        for (std::uint16_t base = 0x210; base <= c.last_probed; base = static_cast<std::uint16_t>(base + 0x10)) {
            expected += probe(base, base == c.card_base ? 0xAA : 0xFF);
        }
        EXPECT_EQ(case_bus.log, expected) << c.name << "\n" << describe(case_bus.log);
        if (c.result != 0) {
            EXPECT_EQ(gf1_base, c.result) << c.name;
        }
    }
}

// gf1_init as its table gives it; the voice loop selects each of the 32
// voices once, waits once after the selection, and writes its fourteen
// registers without a wait between.
Sequence init_sequence(std::uint16_t b)
{
    Sequence s = {out8(b, 0x08)};
    s += reg8(b, 0x4C, 0x00) + delay() + reg8(b, 0x4C, 0x01) + delay();
    s += reg8(b, 0x41, 0x00) + delay() + reg8(b, 0x45, 0x00) + delay() + reg8(b, 0x49, 0x00) + delay();
    s += reg8(b, 0x0E, 0xCF) + delay();
    for (std::uint8_t v = 0; v < 32; ++v) {
        s += Sequence{out8(at(b, 0x102), v)} + delay();
        s += reg8(b, 0x00, 0x03) + reg16(b, 0x01, 0) + reg16(b, 0x02, 0) + reg16(b, 0x03, 0) + reg16(b, 0x04, 0) +
             reg16(b, 0x05, 0) + reg8(b, 0x06, 0) + reg8(b, 0x07, 0) + reg8(b, 0x08, 0) + reg8(b, 0x0D, 0x03) +
             reg16(b, 0x09, 0) + reg16(b, 0x0A, 0) + reg16(b, 0x0B, 0) + reg8(b, 0x0C, 0x07);
    }
    s += reg8(b, 0x4C, 0x07) + delay();
    return s;
}

TEST_F(Gf1Card, InitWritesTheFixedSequence)
{
    gf1_base = 0x220;
    gf1_init();
    EXPECT_EQ(bus.log, init_sequence(0x220)) << describe(bus.log);
    auto selections = std::count_if(bus.log.begin(), bus.log.end(), [](const BusAccess& a) { return a.port == 0x322; });
    EXPECT_EQ(selections, 32);
}

TEST_F(Gf1Card, StartupWithoutACardPrintsTheMessageAndExits)
{
    bool exited = test_support::run_demo_code(bus, [] { sound_card_startup(); });
    ASSERT_TRUE(exited);
    const std::string message = std::string("no gus - N0 ") + '\x15' + "H0W - no nothing!";
    EXPECT_EQ(bus.console, message);
    EXPECT_EQ(bus.console.size(), 30u);
    EXPECT_EQ(bus.console[12], '\x15');
    // Six failed probes, then the print and the exit with code 0: no video
    // mode, vector or timer was touched.
    Sequence expected;
    for (std::uint16_t base = 0x210; base <= 0x260; base = static_cast<std::uint16_t>(base + 0x10)) {
        expected += probe(base, 0xFF);
    }
    expected += Sequence{{BusAccess::Print}, {BusAccess::Exit, 0, 0}};
    EXPECT_EQ(bus.log, expected) << describe(bus.log);
    EXPECT_EQ(bus.video_mode, 0x03);
}

TEST_F(Gf1Card, StartupFindsAndInitialisesTheCard)
{
    FakeDram card(0x260);
    card.attach(bus);
    bool exited = test_support::run_demo_code(bus, [] { sound_card_startup(); });
    EXPECT_FALSE(exited);
    EXPECT_EQ(gf1_base, 0x260);
    EXPECT_TRUE(bus.console.empty());
    // The probe's bytes stay in DRAM until the sample upload overwrites them.
    EXPECT_EQ(card.bytes[0], 0xAA);
    EXPECT_EQ(card.bytes[1], 0x55);
    // Five failed probes, the one that answers, then initialisation at 260h.
    Sequence expected;
    for (std::uint16_t base = 0x210; base < 0x260; base = static_cast<std::uint16_t>(base + 0x10)) {
        expected += probe(base, 0xFF);
    }
    expected += probe(0x260, 0xAA) + init_sequence(0x260);
    EXPECT_EQ(bus.log, expected) << describe(bus.log);
}

}  // namespace
