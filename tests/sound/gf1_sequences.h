// Expected GF1 port sequences, written the way the hardware notes give them:
// "register R <- v" is Register Select <- R, then the data write of v.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "sound/gf1.h"
#include "support/recording_bus.h"

namespace gf1_test {

using test_support::BusAccess;
using Sequence = std::vector<BusAccess>;

inline Sequence& operator+=(Sequence& a, const Sequence& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Sequence operator+(Sequence a, const Sequence& b) { return a += b; }

inline std::uint16_t at(std::uint16_t base, std::uint16_t offset) { return static_cast<std::uint16_t>(base + offset); }

// 8-bit register: Register Select, then Data High.
inline Sequence reg8(std::uint16_t base, std::uint8_t reg, std::uint8_t value)
{
    return {test_support::out8(at(base, 0x103), reg), test_support::out8(at(base, 0x105), value)};
}

// 16-bit register: Register Select, then one 16-bit write to Data Low.
inline Sequence reg16(std::uint16_t base, std::uint8_t reg, std::uint16_t value)
{
    return {test_support::out8(at(base, 0x103), reg), test_support::out16(at(base, 0x104), value)};
}

// Seven reads of the bus-delay port (an empty port reads FFh).
inline Sequence delay() { return Sequence(7, test_support::in8(0x300, 0xFF)); }

inline Sequence dram_address(std::uint16_t base, std::uint32_t address)
{
    return reg16(base, 0x43, static_cast<std::uint16_t>(address & 0xFFFF)) +
           reg8(base, 0x44, static_cast<std::uint8_t>(address >> 16));
}

inline Sequence poke(std::uint16_t base, std::uint32_t address, std::uint8_t value)
{
    return dram_address(base, address) + Sequence{test_support::out8(at(base, 0x107), value)};
}

inline Sequence peek(std::uint16_t base, std::uint32_t address, std::uint8_t read)
{
    return dram_address(base, address) + Sequence{test_support::in8(at(base, 0x107), read)};
}

// One probe at `base` whose DRAM byte 0 reads back `read`.
inline Sequence probe(std::uint16_t base, std::uint8_t read)
{
    return reg8(base, 0x4C, 0x00) + delay() + delay() + reg8(base, 0x4C, 0x01) + poke(base, 0, 0xAA) +
           poke(base, 1, 0x55) + peek(base, 0, read);
}

// A card's sample memory behind the recording bus at one base port: it keeps
// the DRAM I/O address from registers 43h/44h and answers DRAM reads at
// base+107h. Other ports of the card accept writes and read FFh.
struct FakeDram {
    explicit FakeDram(std::uint16_t card_base) : base(card_base) {}

    std::uint16_t base;
    std::uint8_t selected = 0;
    std::uint32_t address = 0;
    std::map<std::uint32_t, std::uint8_t> bytes;

    void attach(test_support::RecordingBus& bus)
    {
        bus.on_write = [this](const BusAccess& a) { written(a); };
        bus.on_read = [this](std::uint16_t port) -> std::uint8_t {
            if (port != at(base, 0x107))
                return 0xFF;
            auto found = bytes.find(address);
            return found == bytes.end() ? 0x00 : found->second;
        };
    }

    void written(const BusAccess& a)
    {
        if (a.port == at(base, 0x103)) {
            selected = static_cast<std::uint8_t>(a.value);
        } else if (a.port == at(base, 0x104) && selected == 0x43) {
            address = (address & 0xFF0000) | (a.value & 0xFFFF);
        } else if (a.port == at(base, 0x105) && selected == 0x44) {
            address = (address & 0xFFFF) | ((a.value & 0xFF) << 16);
        } else if (a.port == at(base, 0x107)) {
            bytes[address] = static_cast<std::uint8_t>(a.value);
        }
    }
};

// A recording bus with the card-access state at its start value (base 210h)
// before and after each test.
class Gf1Test : public ::testing::Test {
protected:
    void SetUp() override { sound_reset_state(); }
    void TearDown() override { sound_reset_state(); }
    test_support::RecordingBus bus;
};

}  // namespace gf1_test
