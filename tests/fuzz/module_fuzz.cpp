// Arbitrary bytes as the module image: load it, start the music, run a
// minute of timer ticks and stop. The sanitizers catch any read or write
// outside a table; the bytes of the module block past the image are
// poisoned, so a single read beyond the image is caught as well. The bus
// behind the demo checks that every sample byte goes below the card's 1 MB
// and every voice selected is one of the 32.
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/asset_image.h"
#include "machine/pc_bus.h"
#include "player/player.h"
#include "sound/gf1.h"
#include "tests/player/quiet_bus.h"

namespace {

constexpr int TICKS = 3000;  // a minute at 50 Hz

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "module fuzz: %s\n", what);
    std::abort();
}

// Just enough of the card's ports to check where its memory is written.
class CheckingBus : public player_test::QuietBus {
public:
    void out8(std::uint16_t port, std::uint8_t value) override
    {
        switch (static_cast<std::uint16_t>(port - gf1_base)) {
        case GF1_VOICE_SELECT:
            if (value >= CHANNEL_COUNT) fail("voice beyond the 32");
            break;
        case GF1_REGISTER_SELECT:
            register_ = value;
            break;
        case GF1_DATA_HIGH:
            if (register_ == GF1_DRAM_ADDRESS_HIGH) dram_high_ = value;
            break;
        case GF1_DRAM_IO:
            if ((std::uint32_t{dram_high_} << 16 | dram_low_) >= GF1_DRAM_BYTES) fail("DRAM write past 1 MB");
            break;
        default:
            break;
        }
    }
    void out16(std::uint16_t port, std::uint16_t value) override
    {
        if (static_cast<std::uint16_t>(port - gf1_base) == GF1_DATA_LOW && register_ == GF1_DRAM_ADDRESS_LOW) {
            dram_low_ = value;
        }
    }

private:
    std::uint8_t register_ = 0;
    std::uint16_t dram_low_ = 0;
    std::uint8_t dram_high_ = 0;
};

// The module block from the image's end up to module_length, which follows
// it 2-aligned; the poisoned span ends on an 8-byte granule.
std::uint8_t* past_image(std::size_t size) { return asset_image.module + size; }
std::size_t past_image_bytes(std::size_t size) { return MODULE_CAPACITY + 1 - size; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > MODULE_CAPACITY) {
        size = MODULE_CAPACITY;
    }
    static CheckingBus bus;
    machine::bind_pc_bus(&bus);
    sound_reset_state();
    player_reset_state();
    gf1_base = 0x240;
    std::memset(asset_image.module, 0, sizeof asset_image.module);
    std::memcpy(asset_image.module, data, size);
    asset_image.module_length = static_cast<std::uint16_t>(size);
    ASAN_POISON_MEMORY_REGION(past_image(size), past_image_bytes(size));

    load_module();
    start_music();
    for (int t = 0; t < TICKS; ++t) {
        timer_handler();
        if (t % 3 == 0) {
            player_state.event_mask = 0;  // the frame loop takes its events
        }
        for (const ChannelState& ch : channel_states) {
            if (ch.volume > 64 || ch.vib_pos > 63) fail("channel state out of range");
        }
    }
    stop_music();

    ASAN_UNPOISON_MEMORY_REGION(past_image(size), past_image_bytes(size));
    machine::bind_pc_bus(nullptr);
    return 0;
}
