// The GF1's ports and register decoding: sample memory access, the voice
// and global registers, the mixing rate.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/gf1_driver.h"

namespace gf1_test {
namespace {

// Voice positions are fixed point: a byte address shifted left by F, with the fraction of a byte
// in the bits below.
constexpr unsigned F = machine::GF1_POSITION_FRACTION_BITS;

// FFFFh and 10000h are neighbours on either side of a 64 KB boundary, where the address carries
// from the low word in register 43h into the high bits in 44h.
TEST(Gf1Ports, DramBytesReadBackUnchanged)
{
    struct Case {
        std::uint32_t address;
        std::uint8_t value;
    };
    const Case cases[] = {
        {0x00000, 0xAA}, {0x00001, 0x55}, {0x0FFFF, 0x12}, {0x10000, 0x34},
        {0x0BD19, 0x80}, {0x7FFFF, 0x7F}, {0xFFFFF, 0xFE},
    };
    Driver d;
    d.init();
    // Every byte is written before one is read back, so two addresses that fell on the same cell
    // would show up as a wrong value.
    for (const Case& c : cases)
        d.poke(c.address, c.value);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(d.peek(c.address), c.value);
        EXPECT_EQ(d.card.dram(c.address), c.value);
    }
}

TEST(Gf1Ports, DramAddressDecodesTwentyBits)
{
    Driver d;
    d.init();
    d.poke(0xFFFFF, 0x11);
    d.poke(0x00000, 0x22);
    // 44h holds address bits 23..16 as the demo sends them; the card only
    // decodes bits 19..16, so 100000h is address 0 again.
    d.poke(0x100000, 0x33);
    EXPECT_EQ(d.card.dram(0x00000), 0x33);
    EXPECT_EQ(d.card.dram(0xFFFFF), 0x11);
    // The top four bits drop out: F12345h and FFFFFh give 12345h.
    d.poke(0xF12345, 0x44);
    EXPECT_EQ(d.card.dram(0x12345), 0x44);
    EXPECT_EQ(d.peek(0x012345), 0x44);
}

TEST(Gf1Ports, PortsOtherThanDramIoReadFF)
{
    Driver d;
    d.init();
    d.poke(0, 0x00);  // DRAM I/O would read 00h here
    for (std::uint16_t port : {0x000, 0x006, 0x008, 0x102, 0x103, 0x104, 0x105, 0x106, 0x10F}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(d.in8(port), 0xFF);
    }
    // The byte at address 0 really is 00h, so the FFh values above cannot have come from sample
    // memory.
    EXPECT_EQ(d.in8(DRAM_IO), 0x00);
}

TEST(Gf1Ports, RegistersDecode)
{
    // One register access and what it must leave behind. The write goes through the driver; the
    // check sees only the card's resulting state.
    struct Case {
        std::string name;
        std::function<void(Driver&)> write;
        std::function<void(const machine::Gf1&)> check;
    };
    const Case cases[] = {
        {"Current Address from its two words", [](Driver& d) { d.set_address(0x0A, 0x16E2); },
         [](const machine::Gf1& c) { EXPECT_EQ(c.voice(0).position, 0x16E2u << F); }},
        {"highest address",
         [](Driver& d) {
             // The high word supplies 13 address bits and the low word's top seven the rest: 1FFFh
             // << 7 is FFF80h, FE00h >> 9 is 7Fh, together FFFFFh.
             d.reg16(0x0A, 0x1FFF);
             d.reg16(0x0B, 0xFE00);
         },
         [](const machine::Gf1& c) { EXPECT_EQ(c.voice(0).address(), 0xFFFFFu); }},
        {"Current Address low word bits 8..0 are the fraction",
         [](Driver& d) {
             // The high word gives 1 << 7 = 80h and the low word's bits 15..9 add 1, hence address
             // 81h. The register's nine fraction bits move up by one to fill the ten-bit fraction
             // of a position.
             d.reg16(0x0A, 0x0001);
             d.reg16(0x0B, 0x0300 | 0x1FF);
         },
         [](const machine::Gf1& c) { EXPECT_EQ(c.voice(0).position, (0x81u << F) | (0x1FFu << 1)); }},
        {"high word bits 15..13 are ignored", [](Driver& d) { d.reg16(0x0A, 0xE001); },
         [](const machine::Gf1& c) { EXPECT_EQ(c.voice(0).address(), 0x80u); }},
        {"Start and End Address",
         [](Driver& d) {
             d.set_address(0x02, 0x2820);
             d.set_address(0x04, 0x54A4);
         },
         [](const machine::Gf1& c) {
             EXPECT_EQ(c.voice(0).start, 0x2820u << F);
             EXPECT_EQ(c.voice(0).end, 0x54A4u << F);
         }},
        {"byte at Data Low sets the low byte of a word register",
         [](Driver& d) {
             // A full word goes in first, so that the byte write shows which half it replaces and
             // that the other half stays: 1234h becomes 1256h.
             d.reg16(0x01, 0x1234);
             d.out8(REGISTER_SELECT, 0x01);
             d.out8(DATA_LOW, 0x56);
         },
         [](const machine::Gf1& c) { EXPECT_EQ(c.voice(0).frequency, 0x1256); }},
        {"byte at Data High sets the high byte of a word register",
         [](Driver& d) {
             d.reg16(0x09, 0x1234);
             d.out8(REGISTER_SELECT, 0x09);
             d.out8(DATA_HIGH, 0xD1);
         },
         [](const machine::Gf1& c) { EXPECT_EQ(c.voice(0).volume, 0xD134); }},
        {"byte register through Data High", [](Driver& d) { d.reg8(0x0C, 0x0F); },
         [](const machine::Gf1& c) { EXPECT_EQ(c.voice(0).pan, 15); }},
        {"byte register takes the high byte of a word at Data Low", [](Driver& d) { d.reg16(0x00, 0x0803); },
         [](const machine::Gf1& c) { EXPECT_EQ(c.voice(0).control, 0x08); }},
        {"byte register ignores a lone byte at Data Low",
         [](Driver& d) {
             // Pan keeps the 7 that initialisation gave it.
             d.out8(REGISTER_SELECT, 0x0C);
             d.out8(DATA_LOW, 0x03);
         },
         [](const machine::Gf1& c) { EXPECT_EQ(c.voice(0).pan, 7); }},
        {"Voice Select reaches voice 31",
         [](Driver& d) {
             // Voice registers can be written for voices beyond the active ones. Voice 0 is
             // checked too, since a write that ignored the selection would land there.
             d.select(31);
             d.reg8(0x0C, 2);
             d.reg16(0x01, 99);
         },
         [](const machine::Gf1& c) {
             EXPECT_EQ(c.voice(31).pan, 2);
             EXPECT_EQ(c.voice(31).frequency, 99);
             EXPECT_EQ(c.voice(0).pan, 7);
         }},
        {"volume ramp registers are stored",
         [](Driver& d) {
             d.reg8(0x06, 0x3F);
             d.reg8(0x07, 0x10);
             d.reg8(0x08, 0xE0);
             d.reg8(0x0D, 0x00);
         },
         [](const machine::Gf1& c) {
             EXPECT_EQ(c.voice(0).ramp_rate, 0x3F);
             EXPECT_EQ(c.voice(0).ramp_start, 0x10);
             EXPECT_EQ(c.voice(0).ramp_end, 0xE0);
             EXPECT_EQ(c.voice(0).ramp_control, 0x00);
         }},
        {"DMA, timer and sampling control are stored",
         [](Driver& d) {
             d.reg8(0x41, 0x21);
             d.reg8(0x45, 0x0C);
             d.reg8(0x49, 0x03);
         },
         [](const machine::Gf1& c) {
             EXPECT_EQ(c.global_register(0x41), 0x21);
             EXPECT_EQ(c.global_register(0x45), 0x0C);
             EXPECT_EQ(c.global_register(0x49), 0x03);
         }},
        {"global registers ignore Voice Select",
         [](Driver& d) {
             // A different voice is selected before each global write, and neither selection may
             // affect where the value goes.
             d.select(5);
             d.reg8(0x0E, 0xD7);
             d.select(9);
             d.set_dram_address(0xF4321);
         },
         [](const machine::Gf1& c) {
             EXPECT_EQ(c.global_register(0x0E), 0xD7);
             // The low five bits of D7h are 23, and the count is one more than that.
             EXPECT_EQ(c.active_voices(), 24u);
             EXPECT_EQ(c.global_register(0x43), 0x4321);
             EXPECT_EQ(c.global_register(0x44), 0x0F);
         }},
        {"the demo's initialisation leaves every voice stopped, silent, centred", [](Driver&) {},
         [](const machine::Gf1& c) {
             // All 32 voices are checked, not just the active ones.
             for (unsigned v = 0; v < 32; ++v) {
                 EXPECT_FALSE(c.voice(v).running());
                 EXPECT_EQ(c.voice(v).volume, 0);
                 EXPECT_EQ(c.voice(v).pan, 7);
                 EXPECT_EQ(c.voice(v).position, 0u);
             }
             EXPECT_EQ(c.reset_register(), 0x07);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh card, so no register value carries over from the case before.
        Driver d;
        d.init();
        // Cases that select no voice of their own rely on this and check voice 0.
        d.select(0);
        c.write(d);
        c.check(d.card);
    }
}

TEST(Gf1Ports, ActiveVoicesSetTheMixingRate)
{
    struct Case {
        std::uint8_t value;
        unsigned voices;
        unsigned rate;
    };
    // The count is the low five bits plus one, but at least 14, so C0h gives 14 and not 1; the
    // upper bits do not matter, as 0Fh and CFh show. The rate is 44100 * 14 / voices rounded down:
    // for 16 voices 38587.5 becomes 38587, for 32 voices 19293.75 becomes 19293.
    const Case cases[] = {
        {0xCF, 16, 38587}, {0xCD, 14, 44100}, {0xC0, 14, 44100},
        {0xDF, 32, 19293}, {0x0F, 16, 38587}, {0xD3, 20, 30870},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Driver d;
        d.init(c.value);
        EXPECT_EQ(d.card.active_voices(), c.voices);
        EXPECT_EQ(d.card.output_rate(), c.rate);
        EXPECT_EQ(machine::Gf1::output_rate_for(c.voices), c.rate);
        // One second of virtual time holds `rate` frames, wherever it starts.
        const Picoseconds t = d.now + 123'456'789;
        // The rate is a whole number, so times exactly one second apart lie at the same point
        // within their frames and the difference is exact, even from the middle of a frame.
        EXPECT_EQ(d.card.frame_at(t + 1'000'000'000'000) - d.card.frame_at(t), c.rate);
    }
}

TEST(Gf1Ports, FrameTimesAndFrameNumbersAgree)
{
    Driver d;
    d.init();
    for (std::uint64_t f : {1000ull, 38587ull, 2'392'394ull}) {
        // A frame's time is the first picosecond that belongs to it. Where the exact boundary
        // falls between two picoseconds it must therefore be rounded up; rounded down, frame_at
        // would still give the frame before.
        const Picoseconds t = d.card.frame_time(f);
        EXPECT_EQ(d.card.frame_at(t), f);
        EXPECT_EQ(d.card.frame_at(t - 1), f - 1);
    }
}

TEST(Gf1Ports, PowerOnHoldsTheCardInResetAndRendersSilence)
{
    // A bare card without the driver, whose initialisation would already have changed the reset
    // register and the voice count.
    machine::Gf1 card;
    EXPECT_EQ(card.reset_register(), 0x00);
    EXPECT_EQ(card.active_voices(), 14u);
    EXPECT_EQ(card.output_rate(), 44100u);
    card.render_until(500'000'000'000);  // half a second
    std::vector<std::int16_t> out;
    card.drain(out);
    // Half a second at 44100 Hz is 22050 frames of two samples each, left and right. A card held
    // in reset still produces its frames, so the output keeps pace with virtual time.
    ASSERT_EQ(out.size(), 2u * 22050);
    EXPECT_EQ(peak(out), 0);
    // Drained frames are forgotten.
    out.clear();
    card.drain(out);
    EXPECT_TRUE(out.empty());
    // Draining hands over the samples but does not set back the count of frames rendered.
    EXPECT_EQ(card.frames_rendered(), 22050u);
}

}  // namespace
}  // namespace gf1_test
