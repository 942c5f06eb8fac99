#include "machine/gf1/gf1.h"

#include "machine/gf1/gf1_mix.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace machine {
namespace {

constexpr Picoseconds PS_PER_SECOND = 1'000'000'000'000ull;
constexpr std::uint32_t DRAM_MASK = GF1_DRAM_SIZE - 1;
constexpr std::uint32_t FRACTION_MASK = (1u << GF1_POSITION_FRACTION_BITS) - 1;

// Port offsets from the card's base.
constexpr std::uint16_t MIX_CONTROL = 0x000;
constexpr std::uint16_t VOICE_SELECT = 0x102;
constexpr std::uint16_t REGISTER_SELECT = 0x103;
constexpr std::uint16_t DATA_LOW = 0x104;
constexpr std::uint16_t DATA_HIGH = 0x105;
constexpr std::uint16_t DRAM_IO = 0x107;

// Registers, by their number in Register Select.
enum : std::uint8_t {
    VOICE_CONTROL = 0x00,
    FREQUENCY_CONTROL = 0x01,
    START_HIGH = 0x02,
    START_LOW = 0x03,
    END_HIGH = 0x04,
    END_LOW = 0x05,
    RAMP_RATE = 0x06,
    RAMP_START = 0x07,
    RAMP_END = 0x08,
    CURRENT_VOLUME = 0x09,
    CURRENT_HIGH = 0x0A,
    CURRENT_LOW = 0x0B,
    PAN_POSITION = 0x0C,
    RAMP_CONTROL = 0x0D,
    ACTIVE_VOICES = 0x0E,
    DMA_CONTROL = 0x41,
    DMA_START = 0x42,
    DRAM_IO_LOW = 0x43,
    DRAM_IO_HIGH = 0x44,
    TIMER_CONTROL = 0x45,
    SAMPLING_CONTROL = 0x49,
    RESET = 0x4C,
};

// Registers written as a 16-bit word through Data Low (or byte by byte:
// low byte to Data Low, high byte to Data High). The others are 8-bit and
// take their value from Data High.
bool is_word_register(std::uint8_t reg)
{
    switch (reg) {
    case FREQUENCY_CONTROL:
    case START_HIGH:
    case START_LOW:
    case END_HIGH:
    case END_LOW:
    case CURRENT_VOLUME:
    case CURRENT_HIGH:
    case CURRENT_LOW:
    case DMA_START:
    case DRAM_IO_LOW:
        return true;
    default:
        return false;
    }
}

// An address register pair splits a position: the high word holds address
// bits 19..7 in its bits 12..0, the low word address bits 6..0 in bits
// 15..9 and the 9-bit fraction in bits 8..0.
constexpr unsigned HIGH_SHIFT = GF1_POSITION_FRACTION_BITS + 7;
constexpr std::uint32_t LOW_PART = (1u << HIGH_SHIFT) - 1;

std::uint16_t high_word(std::uint32_t position)
{
    return static_cast<std::uint16_t>((position >> HIGH_SHIFT) & 0x1FFF);
}
std::uint16_t low_word(std::uint32_t position)
{
    const std::uint32_t address_bits = (position >> GF1_POSITION_FRACTION_BITS) & 0x7F;
    const std::uint32_t fraction = (position >> 1) & 0x1FF;
    return static_cast<std::uint16_t>((address_bits << 9) | fraction);
}
std::uint32_t with_high_word(std::uint32_t position, std::uint16_t word)
{
    return (std::uint32_t{word & 0x1FFFu} << HIGH_SHIFT) | (position & LOW_PART);
}
// Writing the low word clears the extra bit below the register's fraction.
std::uint32_t with_low_word(std::uint32_t position, std::uint16_t word)
{
    const std::uint32_t address_bits = std::uint32_t{word} >> 9;
    const std::uint32_t fraction = word & 0x1FFu;
    return (position & ~LOW_PART) | (address_bits << GF1_POSITION_FRACTION_BITS) | (fraction << 1);
}

// The one place where a voice turns two neighbouring sample bytes and the
// fraction between them into a value: linear interpolation, giving the
// sample scaled by 1024.
inline std::int32_t interpolate(std::int8_t here, std::int8_t next, std::uint32_t fraction)
{
    return std::int32_t{here} * (1 << GF1_POSITION_FRACTION_BITS) +
           (std::int32_t{next} - std::int32_t{here}) * static_cast<std::int32_t>(fraction);
}

// Pan gains, 65536 = unity: 65536 * cos(t) for the left side and
// 65536 * sin(t) for the right, rounded, with t going from 0 at pan 0 to
// pi/4 at pan 7 in seven equal steps and on to pi/2 at pan 15 in eight.
// Pan 7 is the equal-power centre (-3 dB on both sides).
constexpr std::array<std::uint32_t, 16> PAN_LEFT = {
    65536, 65124, 63893, 61858, 59046, 55491, 51238, 46341, 41576, 36410, 30893, 25080, 19024, 12785, 6424, 0,
};
constexpr std::array<std::uint32_t, 16> PAN_RIGHT = {
    0, 7338, 14583, 21645, 28435, 34867, 40861, 46341, 50660, 54491, 57798, 60547, 62714, 64277, 65220, 65536,
};

// Output scaling. A voice's contribution is its interpolated sample (x1024)
// times its gain (x32768), so a full-scale sample at unity gain adds 128 <<
// 25. Dividing the sum by 1 << 18 maps that to 16384. The loudest Current
// Volume the demo writes (EFF1h, for channel volume 64) is half of the
// card's top, 8192: the demo's four music channels at full scale and that
// volume, panned to one side, just fit. More voices than that at full scale
// saturate.
constexpr unsigned OUTPUT_SHIFT = GF1_OUTPUT_SHIFT;

// The sum is far below 2^49 (32 voices of at most 2^17 x 2^15), so the
// rounded quotient fits 32 bits, and those are the same bits whether the
// shift is arithmetic or logical: a logical shift lets the compiler convert
// many sums at once.
std::int16_t to_output(std::int64_t sum)
{
    const auto biased = static_cast<std::uint64_t>(sum + (std::int64_t{1} << (OUTPUT_SHIFT - 1)));
    const auto scaled = static_cast<std::int32_t>(static_cast<std::uint32_t>(biased >> OUTPUT_SHIFT));
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(scaled, -32768, 32767));
}

void update_gains(Gf1Voice& v)
{
    const std::uint64_t level = Gf1::volume_gain(v.volume);
    // 24-bit volume times 16-bit pan, down to 15 bits.
    v.gain_left = static_cast<std::int32_t>((level * Gf1::pan_gain(v.pan, false)) >> 25);
    v.gain_right = static_cast<std::int32_t>((level * Gf1::pan_gain(v.pan, true)) >> 25);
}

}  // namespace

// Sample memory has one byte more than the card decodes, a copy of byte 0,
// so that a voice on the last address reads its neighbour without a wrap,
// and a few more bytes (0) for the mixer's wider loads.
void Gf1::FreeDram::operator()(std::int8_t* bytes) const { std::free(bytes); }

Gf1::Gf1(Gf1Seam seam) : dram_(static_cast<std::int8_t*>(std::calloc(GF1_DRAM_SIZE + GF1_DRAM_READ_AHEAD, 1)))
{
    r_.seam_ = seam;
    r_.rate_ = output_rate_for(r_.active_voices_);
    if (!dram_)
        throw std::bad_alloc();
    for (Gf1Voice& v : r_.voices_)
        update_gains(v);
}

unsigned Gf1::output_rate_for(unsigned voices)
{
    // The card mixes at 1,000,000 / (1.619695497 * voices) Hz, rounded down.
    return static_cast<unsigned>(1'000'000'000'000'000ull / (1'619'695'497ull * voices));
}

std::uint32_t Gf1::volume_gain(std::uint16_t current_volume)
{
    // Bits 15..4 are a 12-bit level: a 4-bit exponent above an 8-bit
    // mantissa. Each exponent step doubles the gain (6 dB); within a step
    // the mantissa is linear. Level 0 is silent.
    const std::uint32_t level = current_volume >> 4;
    if (level == 0)
        return 0;
    const std::uint32_t exponent = level >> 8;
    const std::uint32_t mantissa = level & 0xFF;
    return (256 + mantissa) << exponent;  // FFFh gives 511/512 of 1 << 24
}

std::uint32_t Gf1::pan_gain(std::uint8_t pan, bool right)
{
    return right ? PAN_RIGHT[pan & 0x0F] : PAN_LEFT[pan & 0x0F];
}

std::uint16_t Gf1::global_register(std::uint8_t reg) const
{
    switch (reg) {
    case ACTIVE_VOICES:
        return r_.active_voices_register_;
    case DMA_CONTROL:
        return r_.dma_control_;
    case DRAM_IO_LOW:
        return static_cast<std::uint16_t>(r_.dram_io_address_);
    case DRAM_IO_HIGH:
        return static_cast<std::uint16_t>(r_.dram_io_address_ >> 16);
    case TIMER_CONTROL:
        return r_.timer_control_;
    case SAMPLING_CONTROL:
        return r_.sampling_control_;
    case RESET:
        return r_.reset_;
    default:
        return 0;
    }
}

bool Gf1::audible() const
{
    // Reset bit 0 lets the synthesizer run, bit 1 enables its output; Mix
    // Control bit 1 disables the line output.
    return (r_.reset_ & 0x03) == 0x03 && (r_.mix_control_ & 0x02) == 0;
}

std::uint8_t Gf1::read8(std::uint16_t offset, Picoseconds now)
{
    (void)now;
    if (offset == DRAM_IO)
        return dram(r_.dram_io_address_);
    return 0xFF;
}

void Gf1::write8(std::uint16_t offset, std::uint8_t value, Picoseconds now)
{
    render_until(now);
    r_.now_ = now;
    switch (offset) {
    case MIX_CONTROL:
        r_.mix_control_ = value;
        break;
    case VOICE_SELECT:
        r_.voice_select_ = value & 0x1F;
        break;
    case REGISTER_SELECT:
        r_.register_select_ = value;
        break;
    case DATA_LOW:
        write_data(false, false, value);
        break;
    case DATA_HIGH:
        write_data(true, false, value);
        break;
    case DRAM_IO:
        poke_dram(r_.dram_io_address_, value);
        break;
    default:
        break;  // the card's other ports: timers, IRQ and DMA control, MIDI
    }
}

void Gf1::write16(std::uint16_t offset, std::uint16_t value, Picoseconds now)
{
    if (offset != DATA_LOW) {
        // An 8-bit card sees a word access as two byte accesses.
        write8(offset, static_cast<std::uint8_t>(value), now);
        write8(static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8), now);
        return;
    }
    render_until(now);
    r_.now_ = now;
    write_data(false, true, value);
}

void Gf1::finish(Picoseconds now) { render_until(now); }

struct Gf1::Saved final : CardState {
    Registers registers;
    std::shared_ptr<const std::vector<std::int8_t>> dram;
};

std::unique_ptr<CardState> Gf1::save() const
{
    if (dram_changed_ || !dram_copy_) {
        dram_copy_ = std::make_shared<const std::vector<std::int8_t>>(dram_.get(), dram_.get() + GF1_DRAM_SIZE + 1);
        dram_changed_ = false;
    }
    auto saved = std::make_unique<Saved>();
    saved->registers = r_;
    saved->dram = dram_copy_;
    return saved;
}

void Gf1::restore(const CardState& state)
{
    const auto* saved = dynamic_cast<const Saved*>(&state);
    if (saved == nullptr)
        throw std::logic_error("a card state restored into another kind of card");
    if (dram_changed_ || saved->dram != dram_copy_) {
        std::copy(saved->dram->begin(), saved->dram->end(), dram_.get());
        dram_copy_ = saved->dram;
        dram_changed_ = false;
    }
    r_ = saved->registers;
    pending_.clear();
}

// A data write to the selected register. Word registers take a whole word
// at Data Low, or one byte at a time (low at Data Low, high at Data High),
// each byte taking effect at once; byte registers take Data High, or the
// high byte of a word written at Data Low.
void Gf1::write_data(bool high_byte, bool whole_word, std::uint16_t value)
{
    const std::uint8_t reg = r_.register_select_;
    if (is_word_register(reg)) {
        const std::uint16_t old = register_value(reg);
        if (whole_word)
            apply_register(reg, value);
        else if (high_byte)
            apply_register(reg, static_cast<std::uint16_t>((old & 0x00FF) | (value << 8)));
        else
            apply_register(reg, static_cast<std::uint16_t>((old & 0xFF00) | (value & 0xFF)));
    } else if (whole_word) {
        apply_register(reg, value >> 8);
    } else if (high_byte) {
        apply_register(reg, value & 0xFF);
    }
}

std::uint16_t Gf1::register_value(std::uint8_t reg) const
{
    const Gf1Voice& v = r_.voices_[r_.voice_select_];
    switch (reg) {
    case FREQUENCY_CONTROL:
        return v.frequency;
    case START_HIGH:
        return high_word(v.start);
    case START_LOW:
        return low_word(v.start);
    case END_HIGH:
        return high_word(v.end);
    case END_LOW:
        return low_word(v.end);
    case CURRENT_VOLUME:
        return v.volume;
    case CURRENT_HIGH:
        return high_word(v.position);
    case CURRENT_LOW:
        return low_word(v.position);
    case DRAM_IO_LOW:
        return static_cast<std::uint16_t>(r_.dram_io_address_);
    default:
        return 0;
    }
}

void Gf1::apply_register(std::uint8_t reg, std::uint16_t value)
{
    Gf1Voice& v = r_.voices_[r_.voice_select_];
    const auto byte = static_cast<std::uint8_t>(value);
    switch (reg) {
    // Voice Control: the voice runs while bits 0 (stopped) and 1 (stop)
    // are both clear; writing either stops it at once, writing neither
    // starts it from Current Address (or lets it run on).
    case VOICE_CONTROL:
        v.control = byte;
        break;
    case FREQUENCY_CONTROL:
        v.frequency = value;
        break;
    case START_HIGH:
        v.start = with_high_word(v.start, value);
        break;
    case START_LOW:
        v.start = with_low_word(v.start, value);
        break;
    case END_HIGH:
        v.end = with_high_word(v.end, value);
        break;
    case END_LOW:
        v.end = with_low_word(v.end, value);
        break;
    case RAMP_RATE:
        v.ramp_rate = byte;
        break;
    case RAMP_START:
        v.ramp_start = byte;
        break;
    case RAMP_END:
        v.ramp_end = byte;
        break;
    case CURRENT_VOLUME:
        v.volume = value;
        update_gains(v);
        break;
    case CURRENT_HIGH:
        v.position = with_high_word(v.position, value);
        break;
    case CURRENT_LOW:
        v.position = with_low_word(v.position, value);
        break;
    case PAN_POSITION:
        v.pan = byte & 0x0F;
        update_gains(v);
        break;
    case RAMP_CONTROL:
        v.ramp_control = byte;
        break;
    case ACTIVE_VOICES:
        set_active_voices(byte);
        break;
    case DMA_CONTROL:
        r_.dma_control_ = byte;
        break;
    // The card decodes 20 address bits: 43h gives bits 15..0, 44h bits
    // 19..16 (its upper four bits go nowhere).
    case DRAM_IO_LOW:
        r_.dram_io_address_ = (r_.dram_io_address_ & 0xF0000) | value;
        break;
    case DRAM_IO_HIGH:
        r_.dram_io_address_ = (r_.dram_io_address_ & 0x0FFFF) | (std::uint32_t{byte & 0x0Fu} << 16);
        break;
    case TIMER_CONTROL:
        r_.timer_control_ = byte;
        break;
    case SAMPLING_CONTROL:
        r_.sampling_control_ = byte;
        break;
    // Reset: bit 0 runs the synthesizer, bit 1 enables its output, bit 2
    // its interrupts (which this card never raises).
    case RESET:
        r_.reset_ = byte;
        break;
    default:
        break;
    }
}

// Active Voices: bits 4..0 are the number of voices less one; the card
// never mixes fewer than 14. A new count changes the mixing rate from now on.
void Gf1::set_active_voices(std::uint8_t value)
{
    r_.active_voices_register_ = value;
    const unsigned voices = std::max(14u, (value & 0x1Fu) + 1);
    if (voices == r_.active_voices_)
        return;
    r_.active_voices_ = voices;
    r_.rate_ = output_rate_for(voices);
    r_.segment_start_ = r_.now_;
    r_.segment_first_frame_ = r_.frames_done_;
}

void Gf1::poke_dram(std::uint32_t address, std::uint8_t value)
{
    dram_changed_ = true;
    address &= DRAM_MASK;
    dram_[address] = static_cast<std::int8_t>(value);
    if (address == 0)
        dram_[GF1_DRAM_SIZE] = static_cast<std::int8_t>(value);
}

std::uint64_t Gf1::frame_at(Picoseconds t) const
{
    if (t <= r_.segment_start_)
        return r_.segment_first_frame_;
    const std::uint64_t elapsed = t - r_.segment_start_;
    // In 64 bits while the product fits (minutes into a segment), the same
    // quotient without a 128-bit division for every port write.
    if (elapsed <= ~std::uint64_t{0} / r_.rate_)
        return r_.segment_first_frame_ + elapsed * r_.rate_ / PS_PER_SECOND;
    return r_.segment_first_frame_ +
           static_cast<std::uint64_t>(static_cast<unsigned __int128>(elapsed) * r_.rate_ / PS_PER_SECOND);
}

Picoseconds Gf1::frame_time(std::uint64_t frame) const
{
    if (frame <= r_.segment_first_frame_)
        return r_.segment_start_;
    const auto scaled = static_cast<unsigned __int128>(frame - r_.segment_first_frame_) * PS_PER_SECOND;
    return r_.segment_start_ + static_cast<Picoseconds>((scaled + r_.rate_ - 1) / r_.rate_);
}

void Gf1::render_until(Picoseconds now)
{
    const std::uint64_t target = frame_at(now);
    if (target > r_.frames_done_)
        mix(target - r_.frames_done_);
}

void Gf1::drain(std::vector<std::int16_t>& out)
{
    out.insert(out.end(), pending_.begin(), pending_.end());
    pending_.clear();
}

void Gf1::mix(std::uint64_t frames)
{
    constexpr unsigned BLOCK = 512;
    std::array<std::int64_t, 2 * BLOCK> sums;  // left, right for each frame
    const bool runs = (r_.reset_ & 0x01) != 0;
    const bool out = audible();

    std::size_t at = pending_.size();
    if (!quiet_)
        pending_.resize(at + 2 * frames, 0);
    r_.frames_done_ += frames;
    if (!runs)
        return;  // held in reset: nothing moves, the output is silent

    while (frames > 0) {
        const auto n = static_cast<unsigned>(std::min<std::uint64_t>(frames, BLOCK));
        std::fill_n(sums.begin(), 2 * n, 0);
        for (unsigned i = 0; i < r_.active_voices_; ++i)
            if (r_.voices_[i].running())
                mix_voice(r_.voices_[i], sums.data(), n);
        if (out && !quiet_) {
            std::int16_t* samples = pending_.data() + at;
            for (std::size_t i = gf1_output_samples(sums.data(), samples, 2 * n); i < 2 * n; ++i)
                samples[i] = to_output(sums[i]);
        }
        at += 2 * n;
        frames -= n;
    }
}

// Adds `frames` frames of one running voice to the sums. Each frame plays
// the sample at the current position, then steps by Frequency Control. On
// reaching End Address a looping voice goes on from Start Address plus the
// overshoot; a one-shot voice stops there and holds.
//
// With the loop seam (Gf1Seam::loop), a looping voice between its last byte
// before End Address and End itself blends toward the byte at Start Address,
// where it goes on, and not toward the byte at End, which belongs to whatever
// lies after the loop in memory. Those positions (the seam) are played in
// runs of their own so that the frames before them read their neighbours as
// they are. With the hardware's seam they blend toward the byte at End, as
// every other position does toward its neighbour.
void Gf1::mix_voice(Gf1Voice& v, std::int64_t* sums, unsigned frames)
{
    const std::int8_t* mem = dram_.get();
    const std::int64_t gain_left = v.gain_left;
    const std::int64_t gain_right = v.gain_right;
    const std::uint32_t step = v.frequency;
    const std::uint32_t start = v.start;
    const std::uint32_t end = v.end;
    const bool looping = v.looping();
    const bool seam_to_start = looping && r_.seam_ == Gf1Seam::loop;
    // The first position whose next byte is at or past End Address; every
    // position from there to End has the same address.
    const std::uint32_t seam =
        end == 0 ? 0 : (((end + FRACTION_MASK) >> GF1_POSITION_FRACTION_BITS) - 1) << GF1_POSITION_FRACTION_BITS;
    const std::int8_t loop_first = mem[start >> GF1_POSITION_FRACTION_BITS];
    // The address read is always below 1 MB; the one after it may be the
    // copy of byte 0 just past the end of sample memory.
    std::uint32_t position = v.position;

    // Adds `run` frames, each the value `sample` gives for the current
    // position, and steps on.
    const auto add = [&](std::uint32_t run, auto sample) {
        for (std::int64_t* const stop = sums + 2 * run; sums < stop; sums += 2) {
            const std::int64_t value = sample();
            sums[0] += value * gain_left;
            sums[1] += value * gain_right;
            position += step;
        }
    };

    std::int64_t* const sums_end = sums + 2 * frames;
    while (sums < sums_end) {
        // Play up to the frame whose step reaches the seam (looping toward
        // the start) or End Address, then through the seam up to End Address.
        auto run = static_cast<std::uint32_t>(sums_end - sums) / 2;
        const bool in_seam = seam_to_start && position >= seam && position < end;
        if (position >= end) {
            run = 1;
        } else if (step > 0) {
            const std::uint32_t limit = seam_to_start && !in_seam ? seam : end;
            run = std::min(run, (limit - position + step - 1) / step);
        }
        if (quiet_ || (gain_left == 0 && gain_right == 0)) {
            // A silent voice (or any, while the card is quiet) only moves (run * step stays below 2^25).
            position += run * step;
            sums += 2 * run;
        } else if (in_seam) {
            const std::int8_t here = mem[position >> GF1_POSITION_FRACTION_BITS];
            add(run, [&] { return interpolate(here, loop_first, position & FRACTION_MASK); });
        } else {
            const unsigned fast = gf1_mix_frames(mem, position, step, sums, run, v.gain_left, v.gain_right);
            sums += 2 * fast;
            add(run - fast, [&] {
                const std::uint32_t address = position >> GF1_POSITION_FRACTION_BITS;
                return interpolate(mem[address], mem[address + 1], position & FRACTION_MASK);
            });
        }
        if (position < end)
            continue;
        if (!looping) {
            v.control |= 0x01;
            position = end;
            break;
        }
        std::uint32_t overshoot = position - end;
        if (start < end) {
            const std::uint32_t length = end - start;
            if (overshoot >= length)
                overshoot %= length;
            position = start + overshoot;
        } else {
            position = start;  // an empty loop: the voice sits on Start
        }
    }
    v.position = position;
}

}  // namespace machine
