// The host side of the DOS check program: the same core checks
// (dos/checks/core_checks.cpp) on the host, under the same recording layer,
// with the shipped assets. Writes one "name hash" line per check, as the DOS
// program writes RESULTS.TXT, so the two files must be equal.
//   dos_host_checks ASSET_DIR OUTPUT
#include "core_checks.h"
#include "recorder.h"

#include "machine/pc_bus.h"
#include "platform/pc.h"
#include "tools/assetio/assetio.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every platform call goes to the recorder, as in the DOS program while it
// records.
class RecorderBus : public machine::PcBus {
public:
    void out8(std::uint16_t port, std::uint8_t value) override { recorder_note(RECORD_OUT8, port, value); }
    void out16(std::uint16_t port, std::uint16_t value) override { recorder_note(RECORD_OUT16, port, value); }
    std::uint8_t in8(std::uint16_t port) override { return recorder_read(port); }
    void disable_interrupts() override { recorder_note(RECORD_CLI, 0, 0); }
    void enable_interrupts() override { recorder_note(RECORD_STI, 0, 0); }
    FarPointer get_vector(std::uint8_t vector) override
    {
        recorder_note(RECORD_GET_VECTOR, vector, RECORDED_OLD_VECTOR);
        return far_pointer(RECORDED_OLD_VECTOR);
    }
    void set_vector(std::uint8_t vector, FarPointer handler) override
    {
        recorder_note(RECORD_SET_VECTOR, vector, far_address(handler));
    }
    FarPointer interrupt_entry(InterruptRoutine) override { return far_pointer(RECORDED_ENTRY); }
    void call_interrupt_handler(FarPointer handler) override
    {
        recorder_note(RECORD_CALL_HANDLER, 0, far_address(handler));
    }
    void dos_print(const char*) override { recorder_note(RECORD_PRINT, 0, 0); }
    [[noreturn]] void dos_exit(std::uint8_t) override
    {
        std::fputs("dos_host_checks: a check ended the program\n", stderr);
        std::exit(1);
    }
    void set_video_mode(std::uint8_t mode) override { recorder_note(RECORD_SET_MODE, mode, 0); }
    std::uint8_t* frame_buffer() override { return recorder.screen; }
    std::uint16_t stack_top_paragraph() override { return 0x1000; }

private:
    static FarPointer far_pointer(std::uint32_t a)
    {
        return FarPointer{static_cast<std::uint16_t>(a & 0xFFFF), static_cast<std::uint16_t>(a >> 16)};
    }
    static std::uint32_t far_address(FarPointer p) { return std::uint32_t{p.segment} << 16 | p.offset; }
};

std::ostringstream results;

}  // namespace

void check_report(const char* name, std::uint32_t value)
{
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", value);
    results << name << ' ' << hex << "\r\n";
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: dos_host_checks ASSET_DIR OUTPUT\n", stderr);
        return 2;
    }
    const std::string fault = assetio::load_asset_folder(argv[1], asset_image);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        return 1;
    }
    std::vector<std::uint8_t> screen(SCREEN_BYTES, 0);
    recorder.screen = screen.data();
    RecorderBus bus;
    machine::bind_pc_bus(&bus);
    run_core_checks();
    machine::bind_pc_bus(nullptr);

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << results.str();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write the file\n", argv[2]);
        return 1;
    }
    return 0;
}
