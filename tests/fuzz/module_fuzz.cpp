// Arbitrary bytes as the module image: load it, start the music, run up to
// a minute of timer ticks and stop. The sanitizers catch any read or write
// outside a table; the bytes of the module block past the image are
// poisoned, so a single read beyond the image is caught as well. The bus
// behind the demo checks that every sample byte goes below the card's 1 MB
// and every voice selected is one of the 32.
//
// The run ends early once the player comes back to a state it was in at an
// earlier row: everything the player and the checks would do from there on
// has been done already, tick for tick (only the timer's count for calling
// the previous handler runs on by itself, and nothing here depends on it).
// A song that has ended holds still and so ends the run at its next row; a
// song that loops ends it after one round.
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
#include "tests/support/quiet_bus.h"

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
            if (value >= CHANNEL_COUNT)
                fail("voice beyond the 32");
            break;
        case GF1_REGISTER_SELECT:
            register_ = value;
            break;
        case GF1_DATA_HIGH:
            if (register_ == GF1_DRAM_ADDRESS_HIGH)
                dram_high_ = value;
            break;
        case GF1_DRAM_IO:
            if ((std::uint32_t{dram_high_} << 16 | dram_low_) >= GF1_DRAM_BYTES)
                fail("DRAM write past 1 MB");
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

    // What the checks depend on, for the player's state at a row.
    static constexpr std::size_t STATE_BYTES = 4;
    void copy_state(std::uint8_t* to) const
    {
        to[0] = register_;
        std::memcpy(to + 1, &dram_low_, 2);
        to[3] = dram_high_;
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

// Everything that decides what the player and the bus checks do next: the
// player's and the channels' records, the note being decoded and the bus's
// own. The song tables and the image stay as the loader left them; the
// event mask only collects events for the frame loop and steers nothing.
constexpr std::size_t ROW_STATE_BYTES =
    sizeof(PlayerState) + sizeof channel_states + sizeof(NoteScratch) + CheckingBus::STATE_BYTES;

void copy_row_state(const CheckingBus& bus, std::uint8_t* to)
{
    std::memcpy(to, &player_state, sizeof(PlayerState));
    to[offsetof(PlayerState, event_mask)] = 0;
    to += sizeof(PlayerState);
    std::memcpy(to, channel_states, sizeof channel_states);
    to += sizeof channel_states;
    std::memcpy(to, &note_scratch, sizeof(NoteScratch));
    to += sizeof(NoteScratch);
    bus.copy_state(to);
}

// The states met at the rows of one run, kept whole and found through a
// hash table; fixed storage, so that the check costs no allocation.
class RowsSeen {
public:
    void clear()
    {
        std::memset(slots_, 0, sizeof slots_);
        count_ = 0;
    }

    // Adds `state`; false if it was met before.
    bool insert(const std::uint8_t* state)
    {
        // FNV-1a's step taken 8 bytes at a time, folded at the end: the
        // hash only spreads the states over the slots.
        std::uint64_t hash = 14695981039346656037u;
        for (std::size_t i = 0; i < ROW_STATE_BYTES; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, state + i, ROW_STATE_BYTES - i < 8 ? ROW_STATE_BYTES - i : 8);
            hash = (hash ^ word) * 1099511628211u;
        }
        hash ^= hash >> 29;
        for (std::size_t at = hash % SLOTS;; at = (at + 1) % SLOTS) {
            if (slots_[at] == 0) {
                std::memcpy(states_[count_], state, ROW_STATE_BYTES);
                slots_[at] = static_cast<std::uint16_t>(++count_);
                return true;
            }
            if (std::memcmp(states_[slots_[at] - 1], state, ROW_STATE_BYTES) == 0) {
                return false;
            }
        }
    }

private:
    static constexpr std::size_t SLOTS = 8192;  // more than twice the rows of a run
    std::uint16_t slots_[SLOTS] = {};           // 0 free, else 1 + index into states_
    std::uint8_t states_[TICKS][ROW_STATE_BYTES] = {};
    std::size_t count_ = 0;
};

}  // namespace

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
    static RowsSeen rows_seen;
    rows_seen.clear();
    std::uint8_t row_state[ROW_STATE_BYTES];
    for (int t = 0; t < TICKS; ++t) {
        timer_handler();
        if (t % 3 == 0) {
            player_state.event_mask = 0;  // the frame loop takes its events
        }
        for (const ChannelState& ch : channel_states) {
            if (ch.volume > 64 || ch.vib_pos > 63)
                fail("channel state out of range");
        }
        if (player_state.tick == 0) {
            copy_row_state(bus, row_state);
            if (!rows_seen.insert(row_state)) {
                break;  // from here on it repeats itself
            }
        }
    }
    stop_music();

    ASAN_UNPOISON_MEMORY_REGION(past_image(size), past_image_bytes(size));
    machine::bind_pc_bus(nullptr);
    return 0;
}
