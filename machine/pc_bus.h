// What the demo's platform calls land on, on the host. The emulated PC
// implements it; tests implement it with a recording bus. The demo's
// platform functions (src/platform/pc.h) forward to the bus bound to the
// calling thread.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace machine {

class PcBus {
public:
    virtual ~PcBus() = default;

    virtual void out8(std::uint16_t port, std::uint8_t value) = 0;
    virtual void out16(std::uint16_t port, std::uint16_t value) = 0;
    virtual std::uint8_t in8(std::uint16_t port) = 0;
    // Each byte in turn, as its own write, unless a bus knows a faster way
    // to the same effect.
    virtual void out8_block(std::uint16_t port, const std::uint8_t* bytes, std::uint16_t count)
    {
        for (std::uint16_t i = 0; i < count; ++i) {
            out8(port, bytes[i]);
        }
    }
    virtual void disable_interrupts() = 0;
    virtual void enable_interrupts() = 0;
    virtual FarPointer get_vector(std::uint8_t vector) = 0;
    virtual void set_vector(std::uint8_t vector, FarPointer handler) = 0;
    virtual FarPointer interrupt_entry(InterruptRoutine routine) = 0;
    virtual void call_interrupt_handler(FarPointer handler) = 0;
    virtual void dos_print(const char* text) = 0;
    // Must not return: ends the demo's run (see Fiber).
    [[noreturn]] virtual void dos_exit(std::uint8_t code) = 0;
    virtual void set_video_mode(std::uint8_t mode) = 0;
    virtual std::uint8_t* frame_buffer() = 0;
    virtual bool display_attached() { return true; }
    virtual std::uint16_t stack_top_paragraph() = 0;
};

// Binds `bus` to the calling thread; nullptr unbinds. Returns the previous one.
PcBus* bind_pc_bus(PcBus* bus);
PcBus* bound_pc_bus();

}  // namespace machine
