// GF1 register access: each operation is one fixed sequence of port
// accesses, with every port recomputed from gf1_base on every call.
#include "sound/gf1.h"

#include "platform/pc.h"

uint16_t gf1_base = 0x210;

namespace {

uint16_t gf1_port(uint16_t offset) { return static_cast<uint16_t>(gf1_base + offset); }

void select_register(uint8_t reg) { port_out8(gf1_port(GF1_REGISTER_SELECT), reg); }

// The DRAM I/O address is written in full before every byte: the card is
// never trusted to advance it by itself.
void set_dram_address(uint32_t address)
{
    gf1_write_register16(GF1_DRAM_ADDRESS_LOW, static_cast<uint16_t>(address & 0xFFFF));
    gf1_write_register8(GF1_DRAM_ADDRESS_HIGH, static_cast<uint8_t>((address >> 16) & 0xFF));
}

}  // namespace

// Seven reads of the bus-delay port give the card time between writes.
void gf1_delay()
{
    for (uint8_t i = 0; i < 7; ++i) {
        (void)port_in8(0x300);
    }
}

void gf1_write_register8(uint8_t reg, uint8_t value)
{
    select_register(reg);
    port_out8(gf1_port(GF1_DATA_HIGH), value);
}

void gf1_write_register16(uint8_t reg, uint16_t value)
{
    select_register(reg);
    port_out16(gf1_port(GF1_DATA_LOW), value);
}

uint8_t gf1_peek(uint32_t address)
{
    set_dram_address(address);
    return port_in8(gf1_port(GF1_DRAM_IO));
}

void gf1_poke(uint32_t address, uint8_t value)
{
    set_dram_address(address);
    port_out8(gf1_port(GF1_DRAM_IO), value);
}

void gf1_select_voice(uint8_t voice) { port_out8(gf1_port(GF1_VOICE_SELECT), voice); }

// Voice Control is written twice, the second time after a delay and with
// Register Select still holding 00h from the first.
void gf1_set_voice_mode(uint8_t mode)
{
    gf1_write_register8(GF1_VOICE_CONTROL, mode);
    gf1_delay();
    port_out8(gf1_port(GF1_DATA_HIGH), mode);
}

void gf1_set_volume(uint16_t volume) { gf1_write_register16(GF1_CURRENT_VOLUME, volume); }

void gf1_set_pan(uint8_t pan) { gf1_write_register8(GF1_PAN_POSITION, pan); }

void gf1_set_frequency(uint16_t frequency) { gf1_write_register16(GF1_FREQUENCY_CONTROL, frequency); }

// The card decodes 20 address bits; an address past them (never formed by
// well-formed data) wraps as the card would see it.
uint16_t gf1_address_high(uint32_t address) { return static_cast<uint16_t>((address >> 7) & 0x1FFF); }

uint16_t gf1_address_low(uint32_t address) { return static_cast<uint16_t>((address & 0x7F) << 9); }

void sound_reset_state() { gf1_base = 0x210; }
