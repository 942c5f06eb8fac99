// The DOS check program: the core's checks on the real processor, written
// to RESULTS.TXT one "name hash" line each; the rotozoomer's speed into the
// real frame buffer, written to TIMING.TXT; and the player's timer
// interrupt on the real machine, written to LIVE.TXT.
#include "assets/asset_image.h"
#include "check_platform.h"
#include "control/demo.h"
#include "core_checks.h"
#include "hw.h"
#include "image.h"
#include "platform/pc.h"
#include "player/player.h"
#include "recorder.h"
#include "sound/gf1.h"
#include "visuals/visuals.h"

namespace {

const char not_enough_memory_message[] = "not enough mem!$";
const char cannot_write_message[] = "cannot write the results$";

enum : uint16_t {
    BIOS_DATA_SEGMENT = 0x40,
    BIOS_TICK_COUNT = 0x6C,  // dword, 1,193,182 / 65536 ticks a second
    TIMED_TICKS = 91,        // about 5 s
};

struct Output {
    int32_t handle;
};
Output output;

uint32_t length_of(const char* text)
{
    uint32_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

void write_text(const char* text)
{
    if (dos_int21_write(static_cast<uint32_t>(output.handle), dos_far_address(text), length_of(text)) < 0) {
        dos_print(cannot_write_message);
        dos_exit();
    }
}

void open_output(const char* name)
{
    output.handle = dos_int21_create(dos_far_address(name));
    if (output.handle < 0) {
        dos_print(cannot_write_message);
        dos_exit();
    }
}

void close_output() { dos_int21_close(static_cast<uint32_t>(output.handle)); }

void write_decimal(uint32_t value)
{
    char digits[12];
    uint8_t n = 11;
    digits[n] = 0;
    do {
        digits[--n] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    write_text(digits + n);
}

volatile uint32_t& bios_ticks()
{
    return *reinterpret_cast<volatile uint32_t*>(dos_flat_pointer(BIOS_DATA_SEGMENT, BIOS_TICK_COUNT));
}

// Free-running passes of the rotozoomer into the VGA frame buffer, with the
// angle stepping as in the frame loop, for TIMED_TICKS BIOS ticks.
uint32_t timed_rotozoom_passes()
{
    bios_set_video_mode(0x13);
    uint32_t start = bios_ticks();
    while (bios_ticks() == start) {}
    start = bios_ticks();
    uint32_t passes = 0;
    while (bios_ticks() - start < TIMED_TICKS) {
        visual_state.parity ^= 1;
        visual_state.angle = static_cast<uint8_t>(visual_state.angle + 12);
        draw_rotozoom();
        ++passes;
    }
    bios_set_video_mode(0x03);
    return passes;
}

// The reference clock: PIT channel 2 counting down 65,536 input clocks at
// a time (54.9 ms, far longer than the player's interrupt), read through
// the counter latch. Channel 2 is the speaker's, apart from channel 0,
// which the player sets; its gate is opened (61h bit 0) with the speaker
// kept off (bit 1).
enum : uint16_t {
    PIT_CHANNEL2 = 0x42,
    PIT_MODE = 0x43,
    SYSTEM_CONTROL = 0x61,
    REFERENCE_PERIODS = 55,        // 3.02 s
    REFERENCE_PERIODS_AFTER = 18,  // 0.99 s
};

void start_reference_clock()
{
    port_out8(PIT_MODE, 0xB4);   // channel 2, low then high byte, mode 2 (rate generator), binary
    port_out8(PIT_CHANNEL2, 0);  // count 0: 65,536
    port_out8(PIT_CHANNEL2, 0);
    port_out8(SYSTEM_CONTROL, static_cast<uint8_t>((port_in8(SYSTEM_CONTROL) & ~0x02) | 0x01));
}

uint16_t reference_count()
{
    port_out8(PIT_MODE, 0x80);  // latch channel 2's count
    const uint8_t low = port_in8(PIT_CHANNEL2);
    const uint8_t high = port_in8(PIT_CHANNEL2);
    return static_cast<uint16_t>(low | high << 8);
}

// Waits for `count` reloads of the reference clock: the count, read again
// and again, goes up only where it ran out and started over.
void wait_reference_periods(uint16_t count)
{
    uint16_t last = reference_count();
    for (uint16_t i = 0; i < count;) {
        const uint16_t now = reference_count();
        if (now > last) {
            ++i;
        }
        last = now;
    }
}

struct LiveTimer {
    uint32_t rows;        // rows the player advanced while hooked
    uint32_t bios_ticks;  // BIOS clock ticks meanwhile (chained at 18.2 Hz)
    uint32_t bios_after;  // BIOS clock ticks in the second after unhooking
    uint8_t vector_restored;
};

// The core's own timer on the real machine: the player's interrupt through
// this layer's entry, the 50 Hz rate, the chaining to the BIOS clock, and
// the unhooking, timed against PIT channel 2 rather than the channel the
// player sets. (Not the real-time clock: in an emulator that clock is the
// host's, which a busy host lets run ahead of the emulated machine.)
LiveTimer live_timer()
{
    LiveTimer result;
    demo_reset_state();
    gf1_base = 0x240;
    load_module();
    const FarPointer before = dos_get_vector(0x08);
    start_reference_clock();
    wait_reference_periods(1);
    const uint32_t bios_start = bios_ticks();
    start_music();
    wait_reference_periods(REFERENCE_PERIODS);
    stop_music();
    result.bios_ticks = bios_ticks() - bios_start;
    result.rows = uint32_t{player_state.order_index} * 64 + player_state.row_counter - 1;
    const FarPointer after = dos_get_vector(0x08);
    result.vector_restored = after.segment == before.segment && after.offset == before.offset ? 1 : 0;
    const uint32_t bios_unhooked = bios_ticks();
    wait_reference_periods(REFERENCE_PERIODS_AFTER);
    result.bios_after = bios_ticks() - bios_unhooked;
    return result;
}

}  // namespace

void check_report(const char* name, uint32_t value)
{
    static const char hex[] = "0123456789abcdef";
    char line[12];
    line[0] = ' ';
    for (uint8_t i = 0; i < 8; ++i) {
        line[1 + i] = hex[(value >> (28 - 4 * i)) & 0xF];
    }
    line[9] = '\r';
    line[10] = '\n';
    line[11] = 0;
    write_text(name);
    write_text(line);
}

extern "C" [[noreturn]] void dos_main()
{
    const DosImageResult image = dos_load_data_image();
    if (image == DOS_IMAGE_UNREADABLE) {
        dos_refuse_unreadable_image();
    }
    // The recorder's screen lies just past the data image.
    const uint32_t screen_offset = (dos_image_top() + 15) & ~uint32_t{15};
    if (image == DOS_IMAGE_NO_MEMORY || dos_load_segment + (screen_offset + SCREEN_BYTES + 15) / 16 > dos_block_end()) {
        dos_print(not_enough_memory_message);
        dos_exit();
    }
    recorder.screen = reinterpret_cast<uint8_t*>(screen_offset);

    open_output("RESULTS.TXT");
    check_platform.recording = 1;
    run_core_checks();
    check_platform.recording = 0;
    close_output();

    // The speed test draws the shipped picture at the start of a run.
    const uint32_t passes = timed_rotozoom_passes();
    open_output("TIMING.TXT");
    write_text("rotozoom_passes ");
    write_decimal(passes);
    write_text(" in_bios_ticks ");
    write_decimal(TIMED_TICKS);
    write_text("\r\nrotozoom_passes_per_second_x10 ");
    // passes / (TIMED_TICKS x 65536 / 1193182 s), in tenths
    write_decimal(static_cast<uint32_t>(uint64_t{passes} * 11931820u / (uint64_t{TIMED_TICKS} * 65536u)));
    write_text("\r\n");
    close_output();

    const LiveTimer live = live_timer();
    open_output("LIVE.TXT");
    write_text("reference_periods ");
    write_decimal(REFERENCE_PERIODS);
    write_text("\r\nreference_periods_after ");
    write_decimal(REFERENCE_PERIODS_AFTER);
    write_text("\r\nrows ");
    write_decimal(live.rows);
    write_text("\r\nbios_ticks ");
    write_decimal(live.bios_ticks);
    write_text("\r\nvector_restored ");
    write_decimal(live.vector_restored);
    write_text("\r\nbios_ticks_second_after ");
    write_decimal(live.bios_after);
    write_text("\r\n");
    close_output();
    dos_exit();
}
