// The GF1 wavetable synthesizer of the sound card: 32 voice register sets,
// 1 MB of sample memory and a stereo mixer whose rate follows from Active
// Voices. The card renders its output in virtual time: every port write
// first brings the output up to the frame that the write's time falls in,
// then takes effect, so that timing is exact to the output frame. The card
// knows nothing about audio devices or files; a frontend pulls the
// native-rate stream through drain() and resamples it itself.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/isa_card.h"

namespace machine {

// Positions inside sample memory (Current, Start and End Address) are kept
// in 1/1024ths of a sample: bits 29..10 are the 20-bit DRAM address, bits
// 9..1 the 9-bit fraction of the address registers, and bit 0 one more bit
// so that a voice steps by exactly Frequency Control / 1024 samples.
inline constexpr unsigned GF1_POSITION_FRACTION_BITS = 10;
inline constexpr std::uint32_t GF1_DRAM_SIZE = 1u << 20;
inline constexpr unsigned GF1_VOICES = 32;

// What a looping voice blends toward between its last byte before End
// Address and End itself. The card's own interpolator reads the next byte
// in sample memory, the one at End, whatever the loop holds (`hardware`);
// `loop` blends toward the byte at Start Address, where the voice goes on,
// so that a loop sounds as an endless ring.
enum class Gf1Seam { loop, hardware };

// One voice's registers, as the card holds them.
struct Gf1Voice {
    // Voice Control: bit 0 stopped, bit 1 stop, bit 3 loop. The card sets
    // bit 0 itself when a one-shot voice reaches End Address. The 16-bit,
    // bidirectional, direction and interrupt bits are kept but do nothing.
    std::uint8_t control = 0x03;
    std::uint16_t frequency = 0;  // Frequency Control: step in 1/1024 samples per frame
    std::uint32_t start = 0;      // Start Address (loop start), 1/1024 samples
    std::uint32_t end = 0;        // End Address, 1/1024 samples
    std::uint32_t position = 0;   // Current Address, 1/1024 samples
    std::uint16_t volume = 0;     // Current Volume; bits 15..4 are the level
    std::uint8_t pan = 7;         // Pan Position, 0 left .. 15 right
    // Volume ramp registers: stored, the ramp itself is not emulated.
    std::uint8_t ramp_rate = 0;
    std::uint8_t ramp_start = 0;
    std::uint8_t ramp_end = 0;
    std::uint8_t ramp_control = 0x03;
    // Derived from Current Volume and Pan Position when either is written:
    // the voice's gain into each output side, 32768 = unity.
    std::int32_t gain_left = 0;
    std::int32_t gain_right = 0;

    bool running() const { return (control & 0x03) == 0; }
    bool looping() const { return (control & 0x08) != 0; }
    std::uint32_t address() const { return position >> GF1_POSITION_FRACTION_BITS; }
};

class Gf1 final : public IsaCard {
public:
    explicit Gf1(Gf1Seam seam = Gf1Seam::loop);

    std::uint8_t read8(std::uint16_t offset, Picoseconds now) override;
    void write8(std::uint16_t offset, std::uint8_t value, Picoseconds now) override;
    void write16(std::uint16_t offset, std::uint16_t value, Picoseconds now) override;
    void finish(Picoseconds now) override;
    std::unique_ptr<CardState> save() const override;
    void restore(const CardState& state) override;
    void set_quiet(bool quiet) override { quiet_ = quiet; }

    // Mixing rate in Hz for the Active Voices in force.
    unsigned output_rate() const { return r_.rate_; }
    static unsigned output_rate_for(unsigned voices);

    // Renders every output frame that begins before the frame `now` falls
    // in. Frames are produced from power-on on, silent or not.
    void render_until(Picoseconds now);
    // Appends the frames rendered since the last drain (interleaved left,
    // right) to `out` and forgets them.
    void drain(std::vector<std::int16_t>& out);
    std::uint64_t frames_rendered() const { return r_.frames_done_; }
    // The output frame that time `t` falls in, and the time at which frame
    // `frame` begins, both in the rate segment in force (the one that began
    // with the last change of Active Voices).
    std::uint64_t frame_at(Picoseconds t) const;
    Picoseconds frame_time(std::uint64_t frame) const;

    unsigned active_voices() const { return r_.active_voices_; }
    const Gf1Voice& voice(unsigned n) const { return r_.voices_[n % GF1_VOICES]; }
    std::uint8_t dram(std::uint32_t address) const { return dram_[address & (GF1_DRAM_SIZE - 1)]; }
    std::uint8_t reset_register() const { return r_.reset_; }
    // The value last written to a global register: Active Voices 0Eh, DRAM
    // DMA Control 41h, DRAM I/O Address 43h and 44h (as decoded), Timer
    // Control 45h, Sampling Control 49h, Reset 4Ch; 0 for any other.
    std::uint16_t global_register(std::uint8_t reg) const;
    std::uint8_t mix_control() const { return r_.mix_control_; }
    // True while the mixed voices reach the line output.
    bool audible() const;

    // The gain tables the mixer uses. Volume: Current Volume register value
    // to linear gain, 1 << 24 = unity. Pan: gain of one side, 1 << 16 = unity.
    static std::uint32_t volume_gain(std::uint16_t current_volume);
    static std::uint32_t pan_gain(std::uint8_t pan, bool right);

private:
    void write_data(bool high_byte, bool whole_word, std::uint16_t value);
    std::uint16_t register_value(std::uint8_t reg) const;
    void apply_register(std::uint8_t reg, std::uint16_t value);
    void set_active_voices(std::uint8_t value);
    void mix(std::uint64_t frames);
    void mix_voice(Gf1Voice& v, std::int64_t* sums, unsigned frames);
    void poke_dram(std::uint32_t address, std::uint8_t value);

    // Zeroed by the allocator: pages that the demo never writes stay
    // untouched, and take no memory.
    struct FreeDram {
        void operator()(std::int8_t* bytes) const;
    };
    std::unique_ptr<std::int8_t[], FreeDram> dram_;
    // The latest copy of sample memory a saved state holds, shared by every
    // state saved while no write changed it.
    mutable std::shared_ptr<const std::vector<std::int8_t>> dram_copy_;
    mutable bool dram_changed_ = true;
    bool quiet_ = false;

    // Everything but sample memory, as a saved state copies it.
    struct Registers {
        std::array<Gf1Voice, GF1_VOICES> voices_{};
        Gf1Seam seam_;

        // Port and global register state.
        std::uint8_t mix_control_ = 0x03;  // line in and line out disabled
        std::uint8_t voice_select_ = 0;
        std::uint8_t register_select_ = 0;
        std::uint8_t reset_ = 0x00;  // held in reset
        std::uint8_t active_voices_register_ = 0xCD;
        unsigned active_voices_ = 14;
        std::uint32_t dram_io_address_ = 0;
        std::uint8_t dma_control_ = 0;
        std::uint8_t timer_control_ = 0;
        std::uint8_t sampling_control_ = 0;

        // Output timing: the current rate segment began at `segment_start_`,
        // with frame number `segment_first_frame_`.
        unsigned rate_;
        Picoseconds segment_start_ = 0;
        std::uint64_t segment_first_frame_ = 0;
        std::uint64_t frames_done_ = 0;
        Picoseconds now_ = 0;  // time of the write being applied
    };
    Registers r_;
    std::vector<std::int16_t> pending_;
    struct Saved;
};

}  // namespace machine
