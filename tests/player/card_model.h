// A register-level listener for the GF1 ports: decodes what the player
// writes through a RecordingBus into per-voice register values and sample
// memory, so that tests can ask "what frequency does voice 3 hold" instead
// of reading raw port sequences.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "sound/gf1.h"
#include "support/recording_bus.h"

namespace player_test {

class CardModel {
public:
    struct Voice {
        std::map<std::uint8_t, std::uint16_t> regs;  // last value per register
        std::map<std::uint8_t, int> writes;          // writes per register

        std::uint16_t reg(std::uint8_t r) const
        {
            auto i = regs.find(r);
            return i == regs.end() ? 0 : i->second;
        }
        int count(std::uint8_t r) const
        {
            auto i = writes.find(r);
            return i == writes.end() ? 0 : i->second;
        }
        // An address register pair read back as a DRAM address.
        std::uint32_t address(std::uint8_t high_reg) const
        {
            return (std::uint32_t{reg(high_reg)} & 0x1FFF) << 7 | reg(static_cast<std::uint8_t>(high_reg + 1)) >> 9;
        }
    };

    explicit CardModel(test_support::RecordingBus& bus) : bus_(bus)
    {
        bus.on_write = [this](const test_support::BusAccess& a) { write(a); };
    }

    Voice voices[32];
    // The 24 bits of the DRAM I/O address, whatever the card decodes of them.
    std::vector<std::uint8_t> dram = std::vector<std::uint8_t>(1u << 24, 0);
    std::uint32_t highest_dram_address = 0;
    long dram_writes = 0;
    int voice_selects = 0;
    void reset()
    {
        for (Voice& v : voices)
            v = Voice{};
        if (dram_writes != 0)
            std::fill(dram.begin(), dram.end(), 0);
        highest_dram_address = 0;
        dram_writes = 0;
        voice_selects = 0;
    }

    // Drops the bus log as it goes, for runs of a million writes.
    bool forget_log = false;

private:
    test_support::RecordingBus& bus_;
    std::uint8_t voice_ = 0;
    std::uint8_t register_ = 0;
    std::uint16_t dram_low_ = 0;
    std::uint8_t dram_high_ = 0;

    void data(std::uint16_t value)
    {
        Voice& v = voices[voice_ & 31];
        v.regs[register_] = value;
        ++v.writes[register_];
    }

    void write(const test_support::BusAccess& a)
    {
        switch (static_cast<std::uint16_t>(a.port - gf1_base)) {
        case GF1_VOICE_SELECT:
            voice_ = static_cast<std::uint8_t>(a.value);
            ++voice_selects;
            break;
        case GF1_REGISTER_SELECT:
            register_ = static_cast<std::uint8_t>(a.value);
            break;
        case GF1_DATA_LOW:
            if (register_ == GF1_DRAM_ADDRESS_LOW)
                dram_low_ = static_cast<std::uint16_t>(a.value);
            else
                data(static_cast<std::uint16_t>(a.value));
            break;
        case GF1_DATA_HIGH:
            if (register_ == GF1_DRAM_ADDRESS_HIGH)
                dram_high_ = static_cast<std::uint8_t>(a.value);
            else
                data(static_cast<std::uint16_t>(a.value));
            break;
        case GF1_DRAM_IO: {
            const std::uint32_t at = std::uint32_t{dram_high_} << 16 | dram_low_;
            dram[at] = static_cast<std::uint8_t>(a.value);
            ++dram_writes;
            if (at > highest_dram_address)
                highest_dram_address = at;
            break;
        }
        default:
            break;
        }
        if (forget_log)
            bus_.log.clear();
    }
};

}  // namespace player_test
