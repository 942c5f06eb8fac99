// GF1 register access: every operation as its fixed port sequence.
#include <gtest/gtest.h>

#include <functional>

#include "gf1_sequences.h"
#include "sound/gf1.h"
#include "support/recording_bus.h"

namespace {

using namespace gf1_test;
using test_support::describe;
using test_support::in8;
using test_support::out16;
using test_support::out8;
using test_support::RecordingBus;

using Gf1Access = Gf1Test;

// The expected words hold address bits 7 to 19 in the high one and the lowest seven bits, shifted
// up by nine, in the low one. For 5858, dividing by 128 gives 45 (2Dh) with 98 left over, and 98 *
// 512 is C400h. At 100080h, bit 20 is dropped, which leaves the same words as address 128.
TEST_F(Gf1Access, AddressSplitsIntoHighAndLowWords)
{
    struct Case {
        const char* name;
        std::uint32_t address;
        std::uint16_t high, low;
    } cases[] = {
        {"zero", 0, 0x0000, 0x0000},
        {"one", 1, 0x0000, 0x0200},
        {"last of the first 128", 127, 0x0000, 0xFE00},
        {"128 moves to the high word", 128, 0x0001, 0x0000},
        {"top of the 20-bit range", 0xFFFFF, 0x1FFF, 0xFE00},
        {"a sample start", 5858, 0x002D, 0xC400},
        {"past the 20 bits the card decodes it wraps", 0x100080, 0x0001, 0x0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gf1_address_high(c.address), c.high) << c.name;
        EXPECT_EQ(gf1_address_low(c.address), c.low) << c.name;
    }
}

// The second write goes straight to Data High with no new Register Select, so it depends on
// register 00h still being selected after the delay.
TEST_F(Gf1Access, VoiceModeIsWrittenTwiceAroundOneDelay)
{
    gf1_set_voice_mode(0x08);
    Sequence expected = Sequence{out8(0x313, 0x00), out8(0x315, 0x08)} + delay() + Sequence{out8(0x315, 0x08)};
    EXPECT_EQ(bus.log, expected) << describe(bus.log);
}

// Port 300h is fixed: the voice mode case at base 240h expects the same seven reads there.
TEST_F(Gf1Access, DelayIsSevenReadsOfTheBusDelayPort)
{
    gf1_delay();
    EXPECT_EQ(bus.log, delay()) << describe(bus.log);
}

// 10000h has a low word of 0, so the 01h sent to register 44h is all that tells it from address 0.
TEST_F(Gf1Access, PokeWritesTheFullDramAddressBeforeTheByte)
{
    gf1_poke(0x10000, 0x5A);
    Sequence expected = {out8(0x313, 0x43), out16(0x314, 0x0000), out8(0x313, 0x44), out8(0x315, 0x01),
                         out8(0x317, 0x5A)};
    EXPECT_EQ(bus.log, expected) << describe(bus.log);
}

TEST_F(Gf1Access, PeekReturnsTheDramByteRead)
{
    // 317h is DRAM I/O at the start base, 210h + 107h. The address ABCDEh must reach the card as
    // BCDEh in register 43h and 0Ah in register 44h.
    bus.read_values[0x317] = {0x3C};
    EXPECT_EQ(gf1_peek(0xABCDE), 0x3C);
    Sequence expected = {out8(0x313, 0x43), out16(0x314, 0xBCDE), out8(0x313, 0x44), out8(0x315, 0x0A),
                         in8(0x317, 0x3C)};
    EXPECT_EQ(bus.log, expected) << describe(bus.log);
}

// With the card at 240h every operation lands on that base's ports:
// Voice Select 342h, Register Select 343h, Data Low 344h, Data High 345h,
// DRAM I/O 347h.
TEST_F(Gf1Access, PortsFollowTheBaseAt240h)
{
    struct Case {
        const char* name;
        // Held as a callable so that it runs after the loop has set the base.
        std::function<void()> operation;
        Sequence expected;
    } cases[] = {
        {"select voice", [] { gf1_select_voice(31); }, {out8(0x342, 31)}},
        {"volume", [] { gf1_set_volume(0xEFF1); }, {out8(0x343, 0x09), out16(0x344, 0xEFF1)}},
        {"pan", [] { gf1_set_pan(15); }, {out8(0x343, 0x0C), out8(0x345, 15)}},
        {"frequency", [] { gf1_set_frequency(0x00E0); }, {out8(0x343, 0x01), out16(0x344, 0x00E0)}},
        {"voice mode", [] { gf1_set_voice_mode(0x02); },
         Sequence{out8(0x343, 0x00), out8(0x345, 0x02)} + delay() + Sequence{out8(0x345, 0x02)}},
        {"poke",
         [] { gf1_poke(0x12345, 0x80); },
         {out8(0x343, 0x43), out16(0x344, 0x2345), out8(0x343, 0x44), out8(0x345, 0x01), out8(0x347, 0x80)}},
        {"peek",
         [] { (void)gf1_peek(1); },
         {out8(0x343, 0x43), out16(0x344, 0x0001), out8(0x343, 0x44), out8(0x345, 0x00), in8(0x347, 0xFF)}},
    };
    for (const Case& c : cases) {
        gf1_base = 0x240;
        // The cases share one bus, so the accesses of the case before must go first.
        bus.log.clear();
        c.operation();
        EXPECT_EQ(bus.log, c.expected) << c.name << "\n" << describe(bus.log);
    }
}

}  // namespace
