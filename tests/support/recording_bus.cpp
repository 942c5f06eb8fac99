/*
 * Turns the bus calls of demo code into a list of BusAccess entries in call order, which tests
 * compare with an expected list or print through `describe`. Next to the list, the public fields
 * keep the state those calls leave behind, such as the vectors, the console text and the video
 * mode. A bus is bound as the current one for as long as it lives. `run_demo_code` binds it around
 * one body and tells whether that body left through `dos_exit`, which needs the fiber that
 * `run_until_exit` provides.
 */
#include "recording_bus.h"

#include <cstdio>

#include "machine/fiber.h"

namespace test_support {

std::string describe(const BusAccess& a)
{
    char text[64];
    switch (a.kind) {
    case BusAccess::In8:
        std::snprintf(text, sizeof text, "in8  %03Xh -> %02Xh", a.port, a.value);
        break;
    case BusAccess::Out8:
        std::snprintf(text, sizeof text, "out8 %03Xh <- %02Xh", a.port, a.value);
        break;
    case BusAccess::Out16:
        std::snprintf(text, sizeof text, "out16 %03Xh <- %04Xh", a.port, a.value);
        break;
    case BusAccess::Cli:
        return "cli";
    case BusAccess::Sti:
        return "sti";
    case BusAccess::Print:
        return "dos print";
    case BusAccess::Exit:
        return "dos exit";
    case BusAccess::SetMode:
        std::snprintf(text, sizeof text, "video mode %02Xh", a.port);
        break;
    case BusAccess::GetVector:
        std::snprintf(text, sizeof text, "get vector %02Xh", a.port);
        break;
    case BusAccess::SetVector:
        std::snprintf(text, sizeof text, "set vector %02Xh = %08Xh", a.port, a.value);
        break;
    case BusAccess::CallHandler:
        std::snprintf(text, sizeof text, "call handler %08Xh", a.value);
        break;
    }
    return text;
}

// Every entry ends its own line, so an empty list gives an empty string.
std::string describe(const std::vector<BusAccess>& accesses)
{
    std::string text;
    for (const auto& a : accesses) {
        text += describe(a);
        text += '\n';
    }
    return text;
}

namespace {
// Segment in the high half, offset in the low: 1000h:0110h becomes 10000110h. The log values and
// the keys of `entries` both use this form.
std::uint32_t packed(FarPointer p) { return (std::uint32_t{p.segment} << 16) | p.offset; }
}  // namespace

// The bus bound before comes back in the destructor, so buses that overlap must go in the reverse
// order of their making.
RecordingBus::RecordingBus() : previous_(machine::bind_pc_bus(this)) {}
RecordingBus::~RecordingBus() { machine::bind_pc_bus(previous_); }

void RecordingBus::out8(std::uint16_t port, std::uint8_t value)
{
    // The namespace is spelled out because plain `out8` would find this member function, not the
    // shorthand that builds an entry.
    log.push_back(test_support::out8(port, value));
    // The callback gets a reference into `log`, which holds only until the log grows.
    if (on_write)
        on_write(log.back());
}

void RecordingBus::out16(std::uint16_t port, std::uint16_t value)
{
    log.push_back(test_support::out16(port, value));
    if (on_write)
        on_write(log.back());
}

std::uint8_t RecordingBus::in8(std::uint16_t port)
{
    std::uint8_t value = 0xFF;
    auto queued = read_values.find(port);
    if (queued != read_values.end() && !queued->second.empty()) {
        value = queued->second.front();
        queued->second.pop_front();
    } else if (on_read) {
        value = on_read(port);
    }
    // A hidden read has still used up its queued value or run the callback; only its entry is left
    // out.
    if (!(hide_delay_reads && port == 0x300)) {
        log.push_back(test_support::in8(port, value));
    }
    return value;
}

void RecordingBus::disable_interrupts()
{
    interrupts_enabled = false;
    log.push_back({BusAccess::Cli});
}

void RecordingBus::enable_interrupts()
{
    interrupts_enabled = true;
    log.push_back({BusAccess::Sti});
}

FarPointer RecordingBus::get_vector(std::uint8_t vector)
{
    log.push_back({BusAccess::GetVector, vector, packed(vectors[vector])});
    return vectors[vector];
}

void RecordingBus::set_vector(std::uint8_t vector, FarPointer handler)
{
    vectors[vector] = handler;
    log.push_back({BusAccess::SetVector, vector, packed(handler)});
}

FarPointer RecordingBus::interrupt_entry(InterruptRoutine routine)
{
    // A routine asked for again gets its first address. New ones lie 10h apart: 1000h:0100h, then
    // 1000h:0110h.
    for (const auto& [address, known] : entries) {
        if (known == routine) {
            return FarPointer{static_cast<std::uint16_t>(address & 0xFFFF), static_cast<std::uint16_t>(address >> 16)};
        }
    }
    FarPointer p{static_cast<std::uint16_t>(0x0100 + 0x10 * entries.size()), 0x1000};
    entries[packed(p)] = routine;
    return p;
}

void RecordingBus::call_interrupt_handler(FarPointer handler)
{
    handler_calls.push_back(handler);
    log.push_back({BusAccess::CallHandler, 0, packed(handler)});
}

void RecordingBus::dos_print(const char* text)
{
    log.push_back({BusAccess::Print});
    // DOS strings end at '$', not at a zero byte, so the text must hold one; the '$' itself is not
    // kept.
    for (const char* c = text; *c != '$'; ++c) {
        console += *c;
    }
}

void RecordingBus::dos_exit(std::uint8_t code)
{
    // Logged first, since nothing after the exit runs.
    log.push_back({BusAccess::Exit, 0, code});
    machine::Fiber* fiber = machine::Fiber::current();
    // Without a fiber there is nothing to unwind to, and this function may not return, so the test
    // program stops.
    if (fiber == nullptr) {
        std::fputs("RecordingBus: dos_exit outside run_demo_code\n", stderr);
        std::abort();
    }
    fiber->exit();
}

void RecordingBus::set_video_mode(std::uint8_t mode)
{
    video_mode = mode;
    // Setting mode 13h clears the picture, as the BIOS does; other modes leave the bytes alone.
    if (mode == 0x13) {
        screen.assign(screen.size(), 0);
    }
    log.push_back({BusAccess::SetMode, mode});
}

std::vector<BusAccess> RecordingBus::writes() const
{
    std::vector<BusAccess> out;
    for (const auto& a : log) {
        if (a.kind == BusAccess::Out8 || a.kind == BusAccess::Out16)
            out.push_back(a);
    }
    return out;
}

bool run_demo_code(RecordingBus& bus, const std::function<void()>& body)
{
    // Another bus may have been bound since this one was made, so it is bound again here, and the
    // earlier binding returns after a plain end and after `dos_exit` alike.
    machine::PcBus* previous = machine::bind_pc_bus(&bus);
    bool exited = machine::run_until_exit(body);
    machine::bind_pc_bus(previous);
    return exited;
}

}  // namespace test_support
