// A PC bus that records every access the demo makes, for tests of exact port
// sequences. Reads answer from a script of values per port (default FFh, as
// an empty ISA port reads), or from a callback.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "machine/pc_bus.h"

namespace test_support {

struct BusAccess {
    enum Kind : std::uint8_t { In8, Out8, Out16, Cli, Sti, Print, Exit, SetMode, GetVector, SetVector, CallHandler };
    Kind kind;
    std::uint16_t port = 0;   // port, vector number or video mode
    std::uint32_t value = 0;  // value written or read; far pointer as segment:offset
    bool operator==(const BusAccess&) const = default;
};

std::string describe(const BusAccess& access);
std::string describe(const std::vector<BusAccess>& accesses);

// Shorthands for writing expected sequences as a person reads them.
inline BusAccess out8(std::uint16_t port, std::uint8_t value) { return {BusAccess::Out8, port, value}; }
inline BusAccess out16(std::uint16_t port, std::uint16_t value) { return {BusAccess::Out16, port, value}; }
inline BusAccess in8(std::uint16_t port, std::uint8_t value) { return {BusAccess::In8, port, value}; }

class RecordingBus : public machine::PcBus {
public:
    RecordingBus();
    ~RecordingBus() override;

    std::vector<BusAccess> log;
    // Values that the next reads of a port return, in order; once a port's
    // queue is empty, reads go to `on_read` if set, else return FFh.
    std::map<std::uint16_t, std::deque<std::uint8_t>> read_values;
    std::function<std::uint8_t(std::uint16_t port)> on_read;
    // Called after every write, e.g. to model a device behind the bus.
    std::function<void(const BusAccess&)> on_write;
    // When set, reads of port 300h (the bus delay) are not logged.
    bool hide_delay_reads = false;

    std::string console;
    bool interrupts_enabled = true;
    std::uint8_t video_mode = 0x03;
    std::uint16_t stack_paragraph = 0x1000;
    std::vector<std::uint8_t> screen = std::vector<std::uint8_t>(64000, 0);
    FarPointer vectors[256] = {};
    std::map<std::uint32_t, InterruptRoutine> entries;  // segment:offset -> routine
    std::vector<FarPointer> handler_calls;

    void out8(std::uint16_t port, std::uint8_t value) override;
    void out16(std::uint16_t port, std::uint16_t value) override;
    std::uint8_t in8(std::uint16_t port) override;
    void disable_interrupts() override;
    void enable_interrupts() override;
    FarPointer get_vector(std::uint8_t vector) override;
    void set_vector(std::uint8_t vector, FarPointer handler) override;
    FarPointer interrupt_entry(InterruptRoutine routine) override;
    void call_interrupt_handler(FarPointer handler) override;
    void dos_print(const char* text) override;
    [[noreturn]] void dos_exit(std::uint8_t code) override;
    void set_video_mode(std::uint8_t mode) override;
    std::uint8_t* frame_buffer() override { return screen.data(); }
    bool display_attached() override { return attached; }
    bool attached = true;  // whether a display shows the screen
    std::uint16_t stack_top_paragraph() override { return stack_paragraph; }

    // Accesses of the given kinds only (e.g. without the delay reads).
    std::vector<BusAccess> writes() const;  // Out8 and Out16 only

private:
    machine::PcBus* previous_;
};

// Runs `body` (which may end through dos_exit) with `bus` bound. Returns true
// when it ended through dos_exit.
bool run_demo_code(RecordingBus& bus, const std::function<void()>& body);

}  // namespace test_support
