// Finding the card at one of six base ports and putting it into a known
// state: reset, timers, DMA and sampling off, 16 active voices, all 32
// voice register sets stopped, silent, at address 0 and panned centre.
#include "platform/pc.h"
#include "sound/gf1.h"

namespace {

enum : uint16_t {
    LAST_BASE = 0x260,
    BASE_STEP = 0x10,
};

enum : uint8_t {
    PROBE_BYTE_0 = 0xAA,
    PROBE_BYTE_1 = 0x55,
    ACTIVE_VOICES_16 = 0xCF,
    VOICE_COUNT = 32,
    PAN_CENTRE = 7,
};

// "no gus - N0 ", the byte 15h (a section sign on the PC text screen),
// "H0W - no nothing!", and the DOS terminator: 31 bytes, no line break.
const char no_card_message[] = "no gus - N0 \x15"
                               "H0W - no nothing!$";

void write_then_delay(uint8_t reg, uint8_t value)
{
    gf1_write_register8(reg, value);
    gf1_delay();
}

}  // namespace

// A card answers when DRAM byte 0 still reads AAh after byte 1 was written
// with 55h: an empty port range reads FFh, and a latch that keeps only the
// last byte written reads 55h.
uint8_t gf1_probe()
{
    gf1_write_register8(GF1_RESET, 0x00);
    gf1_delay();
    gf1_delay();
    gf1_write_register8(GF1_RESET, 0x01);
    gf1_poke(0, PROBE_BYTE_0);
    gf1_poke(1, PROBE_BYTE_1);
    return gf1_peek(0) == PROBE_BYTE_0 ? 1 : 0;
}

// Tries 210h, 220h, ..., 260h; the first base that answers stays in gf1_base.
uint16_t gf1_find_card()
{
    for (;;) {
        if (gf1_probe() == 1) {
            return gf1_base;
        }
        gf1_base = static_cast<uint16_t>(gf1_base + BASE_STEP);
        if (gf1_base > LAST_BASE) {
            return 0;
        }
    }
}

void gf1_init()
{
    port_out8(static_cast<uint16_t>(gf1_base + GF1_MIX_CONTROL), 0x08);  // line output on
    write_then_delay(GF1_RESET, 0x00);
    write_then_delay(GF1_RESET, 0x01);
    write_then_delay(GF1_DRAM_DMA_CONTROL, 0x00);
    write_then_delay(GF1_TIMER_CONTROL, 0x00);
    write_then_delay(GF1_SAMPLING_CONTROL, 0x00);
    write_then_delay(GF1_ACTIVE_VOICES, ACTIVE_VOICES_16);
    for (uint8_t v = 0; v < VOICE_COUNT; ++v) {
        gf1_select_voice(v);
        gf1_delay();
        // One single Voice Control write here, not the repeated one.
        gf1_write_register8(GF1_VOICE_CONTROL, 0x03);  // stopped
        gf1_write_register16(GF1_FREQUENCY_CONTROL, 0x0000);
        gf1_write_register16(GF1_START_ADDRESS_HIGH, 0x0000);
        gf1_write_register16(GF1_START_ADDRESS_LOW, 0x0000);
        gf1_write_register16(GF1_END_ADDRESS_HIGH, 0x0000);
        gf1_write_register16(GF1_END_ADDRESS_LOW, 0x0000);
        gf1_write_register8(GF1_VOLUME_RAMP_RATE, 0x00);
        gf1_write_register8(GF1_VOLUME_RAMP_START, 0x00);
        gf1_write_register8(GF1_VOLUME_RAMP_END, 0x00);
        gf1_write_register8(GF1_VOLUME_RAMP_CONTROL, 0x03);  // ramp stopped
        gf1_write_register16(GF1_CURRENT_VOLUME, 0x0000);
        gf1_write_register16(GF1_CURRENT_ADDRESS_HIGH, 0x0000);
        gf1_write_register16(GF1_CURRENT_ADDRESS_LOW, 0x0000);
        gf1_write_register8(GF1_PAN_POSITION, PAN_CENTRE);
    }
    write_then_delay(GF1_RESET, 0x07);  // run, output enabled
}

// Runs before anything else is changed, so the message lands on the text
// screen the program started from.
void sound_card_startup()
{
    if (gf1_find_card() == 0) {
        dos_print(no_card_message);
        dos_exit();
    }
    gf1_init();
}
