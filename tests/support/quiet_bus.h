// A PC bus that does nothing but count port accesses: the player runs
// against it when only its own work matters (benchmarks, fuzzing). Reads
// give FFh, as an empty ISA port does.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "machine/pc_bus.h"

namespace player_test {

class QuietBus : public machine::PcBus {
public:
    std::uint64_t accesses = 0;

    void out8(std::uint16_t, std::uint8_t) override { ++accesses; }
    void out16(std::uint16_t, std::uint16_t) override { ++accesses; }
    std::uint8_t in8(std::uint16_t) override
    {
        ++accesses;
        return 0xFF;
    }
    void disable_interrupts() override {}
    void enable_interrupts() override {}
    FarPointer get_vector(std::uint8_t) override { return FarPointer{0x0040, 0xF000}; }
    void set_vector(std::uint8_t, FarPointer) override {}
    FarPointer interrupt_entry(InterruptRoutine) override { return FarPointer{0x0100, 0x1000}; }
    void call_interrupt_handler(FarPointer) override {}
    void dos_print(const char*) override {}
    // The player never ends the program.
    [[noreturn]] void dos_exit(std::uint8_t) override { std::abort(); }
    void set_video_mode(std::uint8_t) override {}
    std::uint8_t* frame_buffer() override { return screen_; }
    std::uint16_t stack_top_paragraph() override { return 0x1000; }

private:
    std::uint8_t screen_[64000] = {};
};

}  // namespace player_test
