// The three DRAM addresses of a note start, from the row decoder's scratch.
#include "player/player.h"
#include "player/voice.h"
#include "sound/gf1.h"

namespace {

void set_address_pair(uint8_t high_register, uint32_t address)
{
    gf1_write_register16(high_register, gf1_address_high(address));
    gf1_write_register16(static_cast<uint8_t>(high_register + 1), gf1_address_low(address));
}

}  // namespace

// Current Address first, then the loop start, then the end; high word
// before low word each time, no delay between.
void gf1_set_addresses()
{
    set_address_pair(GF1_CURRENT_ADDRESS_HIGH, note_scratch.start_addr);
    set_address_pair(GF1_START_ADDRESS_HIGH, note_scratch.loop_addr);
    set_address_pair(GF1_END_ADDRESS_HIGH, note_scratch.end_addr);
}
