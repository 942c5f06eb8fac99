#include "machine/pc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace machine {

namespace {

// VGA mode 13h (VGA_DOT_CLOCK_HZ, VGA_DOTS_PER_LINE, VGA_LINES_PER_FRAME);
// the vertical retrace covers lines 412 and 413.
constexpr std::uint64_t DOTS_PER_LINE = VGA_DOTS_PER_LINE;
constexpr std::uint64_t DOTS_PER_FRAME = DOTS_PER_LINE * VGA_LINES_PER_FRAME;
constexpr std::uint64_t RETRACE_FIRST_LINE = 412;
constexpr std::uint64_t RETRACE_LINES = 2;

// One dot lasts 10^12 / 25,175,000 ps = 40,000,000 / 1,007 ps.
Picoseconds dots_to_ps(std::uint64_t dots)
{
    constexpr std::uint64_t common = std::gcd(PS_PER_SECOND, VGA_DOT_CLOCK_HZ);
    static_assert(PS_PER_SECOND / common == 40'000'000 && VGA_DOT_CLOCK_HZ / common == 1'007);
    return static_cast<Picoseconds>(static_cast<unsigned __int128>(dots) * (PS_PER_SECOND / common) /
                                    (VGA_DOT_CLOCK_HZ / common));
}

// The PIT counts a 1,193,182 Hz clock.
constexpr std::uint64_t PIT_HZ = 1'193'182;

Picoseconds pit_ticks_to_ps(std::uint64_t ticks, std::uint32_t divisor)
{
    return static_cast<Picoseconds>(static_cast<unsigned __int128>(ticks) * divisor * PS_PER_SECOND / PIT_HZ);
}

constexpr std::uint8_t TIMER_VECTOR = 0x08;
constexpr Picoseconds NEVER = ~Picoseconds{0};

// Where DOS loads the program: the PSP at the bottom of the free memory,
// then 64 KB of code, near data and the 1,024-byte stack at its top.
constexpr std::uint16_t PSP_PARAGRAPHS = 0x10;
constexpr std::uint16_t CODE_AND_DATA_PARAGRAPHS = 0x0FC0;
constexpr std::uint16_t STACK_BYTES = 1024;
// Demo interrupt routines get far addresses in the program's code segment.
constexpr std::uint16_t ENTRY_OFFSET_BASE = 0x0100;
constexpr std::uint16_t ENTRY_OFFSET_STEP = 0x10;

bool same(FarPointer a, FarPointer b) { return a.offset == b.offset && a.segment == b.segment; }

}  // namespace

Picoseconds Pc::retrace_start(std::uint64_t index)
{
    return dots_to_ps(index * DOTS_PER_FRAME + RETRACE_FIRST_LINE * DOTS_PER_LINE);
}

Picoseconds Pc::retrace_end(std::uint64_t index)
{
    return dots_to_ps(index * DOTS_PER_FRAME + (RETRACE_FIRST_LINE + RETRACE_LINES) * DOTS_PER_LINE);
}

Pc::Pc(MachineConfig config) : config_(config)
{
    unsigned free_kb = std::clamp(config_.free_memory_kb, 1u, 640u);
    auto psp = static_cast<std::uint16_t>(0xA000 - free_kb * 64);
    s_.code_segment_ = static_cast<std::uint16_t>(psp + PSP_PARAGRAPHS);
    auto stack_segment = static_cast<std::uint16_t>(s_.code_segment_ + CODE_AND_DATA_PARAGRAPHS);
    // SS + SP / 16 + 1 with SP at the top of the 1,024-byte stack.
    s_.stack_top_paragraph_ = static_cast<std::uint16_t>(stack_segment + STACK_BYTES / 16 + 1);
    s_.vectors_[TIMER_VECTOR] = BIOS_TIMER_HANDLER;
    schedule_pit_tick();
    s_.next_retrace_time_ = retrace_start(0);
}

Pc::~Pc() = default;

void Pc::insert_card(std::unique_ptr<IsaCard> card, std::uint16_t base)
{
    card_ = std::move(card);
    card_base_ = base;
}

void Pc::set_frame_listener(std::function<void(const VideoFrame&)> listener) { frame_listener_ = std::move(listener); }

void Pc::set_interrupt_listener(std::function<void(bool entering)> listener)
{
    interrupt_listener_ = std::move(listener);
}

void Pc::set_console_listener(std::function<void(const std::string&)> listener)
{
    console_listener_ = std::move(listener);
}

bool Pc::run(const std::function<void()>& program, Picoseconds until)
{
    if (s_.ended_) {
        return false;
    }
    if (!cpu_) {
        cpu_ = std::make_unique<Fiber>([program] { program(); });
        unstarted_cpu_ = cpu_->save();
    }
    s_.run_until_ = until;
    PcBus* previous = bind_pc_bus(this);
    bool running = cpu_->resume();
    bind_pc_bus(previous);
    if (!running) {
        s_.ended_ = true;
        if (card_) {
            card_->finish(s_.now_);
        }
    }
    return running;
}

void Pc::switch_off()
{
    if (!s_.ended_) {
        // The processor's fiber stays (never resumed while the machine is
        // off): a snapshot restored later goes on on its stack.
        s_.ended_ = true;
        if (card_) {
            card_->finish(s_.now_);
        }
    }
}

struct Pc::Snapshot {
    State state;
    std::vector<unsigned char> cpu;  // empty: the processor had not started
    std::unique_ptr<CardState> card;
};

std::shared_ptr<const Pc::Snapshot> Pc::save() const
{
    auto snapshot = std::make_shared<Snapshot>();
    if (card_) {
        snapshot->card = card_->save();
        if (!snapshot->card) {
            return nullptr;
        }
    }
    snapshot->state = s_;
    if (cpu_) {
        snapshot->cpu = cpu_->save();
    }
    return snapshot;
}

void Pc::restore(const Snapshot& snapshot)
{
    s_ = snapshot.state;
    if (cpu_) {
        cpu_->restore(snapshot.cpu.empty() ? unstarted_cpu_ : snapshot.cpu);
    }
    if (card_ && snapshot.card) {
        card_->restore(*snapshot.card);
    }
}

Picoseconds Pc::snapshot_time(const Snapshot& snapshot) { return snapshot.state.now_; }

std::size_t Pc::snapshot_bytes(const Snapshot& snapshot)
{
    return sizeof(Snapshot) + snapshot.cpu.size() + snapshot.state.console_.size() +
           snapshot.state.entries_.size() * sizeof(InterruptRoutine);
}

// --- time ---------------------------------------------------------------

void Pc::schedule_pit_tick()
{
    if (s_.pit_write_phase_ != 0) {
        s_.next_pit_time_ = NEVER;  // counting waits for the new count's high byte
        return;
    }
    std::uint32_t divisor = s_.pit_divisor_ == 0 ? 65536u : s_.pit_divisor_;
    s_.next_pit_time_ = s_.pit_epoch_ + pit_ticks_to_ps(s_.pit_ticks_since_epoch_ + 1, divisor);
}

void Pc::advance_to(Picoseconds t)
{
    // Event times are kept ready, so a port access that crosses no event
    // costs two compares.
    while (s_.next_pit_time_ <= t || s_.next_retrace_time_ <= t) {
        if (s_.next_pit_time_ <= s_.next_retrace_time_) {
            s_.now_ = s_.next_pit_time_;
            ++s_.pit_ticks_since_epoch_;
            ++s_.counters_.timer_irqs;
            if (s_.irq0_requested_) {
                ++s_.counters_.irqs_lost;
            }
            s_.irq0_requested_ = true;
            schedule_pit_tick();
        } else {
            s_.now_ = s_.next_retrace_time_;
            s_.last_retrace_end_ = retrace_end(s_.next_retrace_);
            ++s_.next_retrace_;
            s_.next_retrace_time_ = retrace_start(s_.next_retrace_);
            publish_frame();
        }
    }
    s_.now_ = std::max(s_.now_, t);
}

// Time only moves forward and every retrace start up to now has been
// processed, so the latest one begun is the only one that can still last.
bool Pc::in_retrace() const { return s_.next_retrace_ > 0 && s_.now_ < s_.last_retrace_end_; }

void Pc::publish_frame()
{
    ++s_.counters_.retraces;
    if (frame_listener_) {
        VideoFrame frame{s_.counters_.retraces - 1, s_.now_, s_.video_mode_, s_.vram_.data(), s_.dac_.data()};
        frame_listener_(frame);
    }
}

void Pc::maybe_yield()
{
    if (s_.now_ >= s_.run_until_ && cpu_ && Fiber::current() == cpu_.get()) {
        cpu_->yield();
    }
}

// --- interrupts -------------------------------------------------------------

bool Pc::interrupt_deliverable() const { return s_.interrupt_flag_ && !s_.irq0_in_service_; }

void Pc::take_pending_interrupt()
{
    while (s_.irq0_requested_ && interrupt_deliverable()) {
        deliver_timer_interrupt();
    }
}

void Pc::deliver_timer_interrupt()
{
    s_.irq0_requested_ = false;
    s_.irq0_in_service_ = true;
    bool saved_flag = s_.interrupt_flag_;  // pushed with the flags
    s_.interrupt_flag_ = false;
    run_handler(s_.vectors_[TIMER_VECTOR]);
    s_.interrupt_flag_ = saved_flag;  // IRET
}

bool Pc::is_demo_entry(FarPointer p) const
{
    if (p.segment != s_.code_segment_ || p.offset < ENTRY_OFFSET_BASE) {
        return false;
    }
    unsigned n = (p.offset - ENTRY_OFFSET_BASE) / ENTRY_OFFSET_STEP;
    return (p.offset - ENTRY_OFFSET_BASE) % ENTRY_OFFSET_STEP == 0 && n < s_.entries_.size();
}

void Pc::run_handler(FarPointer handler)
{
    if (same(handler, BIOS_TIMER_HANDLER)) {
        bios_timer_tick();
        return;
    }
    if (is_demo_entry(handler)) {
        ++s_.counters_.demo_interrupts;
        if (interrupt_listener_) {
            interrupt_listener_(true);
        }
        s_.entries_[(handler.offset - ENTRY_OFFSET_BASE) / ENTRY_OFFSET_STEP]();
        if (interrupt_listener_) {
            interrupt_listener_(false);
        }
        return;
    }
    // Anything else is an empty routine: a bare IRET.
}

void Pc::bios_timer_tick()
{
    ++s_.bios_tick_count_;
    ++s_.counters_.bios_ticks;
    out8(0x20, 0x20);
}

void Pc::disable_interrupts() { s_.interrupt_flag_ = false; }

void Pc::enable_interrupts()
{
    s_.interrupt_flag_ = true;
    take_pending_interrupt();
}

FarPointer Pc::get_vector(std::uint8_t vector) { return s_.vectors_[vector]; }

void Pc::set_vector(std::uint8_t vector, FarPointer handler)
{
    s_.vectors_[vector] = handler;
    if (vector != TIMER_VECTOR) {
        return;
    }
    bool demo = is_demo_entry(handler);
    if (demo && !s_.counters_.timer_hooked) {
        if (!s_.counters_.timer_was_hooked) {
            s_.counters_.timer_hooked_at = s_.now_;
        }
        s_.counters_.timer_was_hooked = true;
    } else if (!demo && s_.counters_.timer_hooked) {
        s_.counters_.timer_unhooked_at = s_.now_;
    }
    s_.counters_.timer_hooked = demo;
}

FarPointer Pc::interrupt_entry(InterruptRoutine routine)
{
    auto found = std::find(s_.entries_.begin(), s_.entries_.end(), routine);
    std::size_t n = static_cast<std::size_t>(found - s_.entries_.begin());
    if (found == s_.entries_.end()) {
        s_.entries_.push_back(routine);
    }
    return FarPointer{static_cast<std::uint16_t>(ENTRY_OFFSET_BASE + n * ENTRY_OFFSET_STEP), s_.code_segment_};
}

void Pc::call_interrupt_handler(FarPointer handler)
{
    bool saved_flag = s_.interrupt_flag_;  // PUSHF; the handler's IRET pops it
    run_handler(handler);
    s_.interrupt_flag_ = saved_flag;
}

// --- ports ----------------------------------------------------------------

void Pc::port_access()
{
    take_pending_interrupt();
    advance_to(s_.now_ + PORT_ACCESS_PS);
    maybe_yield();
}

// How many port accesses from now, one bus cycle each, would each find no
// interrupt to take, reach no timer tick, retrace or end of the time slice,
// and so do nothing but move the clock.
std::uint64_t Pc::quiet_accesses() const
{
    if (s_.irq0_requested_ && interrupt_deliverable()) {
        return 0;
    }
    Picoseconds limit = std::min(s_.next_pit_time_, s_.next_retrace_time_);
    if (cpu_ && Fiber::current() == cpu_.get()) {
        limit = std::min(limit, s_.run_until_);
    }
    return limit > s_.now_ ? (limit - s_.now_ - 1) / PORT_ACCESS_PS : 0;
}

// The card decodes base+0..0Fh and base+100h..10Fh.
bool Pc::card_port(std::uint16_t port, std::uint16_t& offset) const
{
    offset = static_cast<std::uint16_t>(port - card_base_);
    return card_ && (offset < 0x10 || static_cast<std::uint16_t>(offset - 0x100) < 0x10);
}

void Pc::out8(std::uint16_t port, std::uint8_t value)
{
    port_access();
    Picoseconds at = s_.now_;
    std::uint16_t offset = 0;
    if (card_port(port, offset)) {
        card_->write8(offset, value, at);
        return;
    }
    switch (port) {
    case 0x20:  // PIC: a non-specific end of interrupt
        if (value == 0x20) {
            s_.irq0_in_service_ = false;
        }
        break;
    case 0x43:  // PIT control word: 34h = channel 0, low then high byte, mode 2
        // Channel 0 stops counting until its new count is complete.
        if ((value & 0xC0) == 0x00 && (value & 0x30) == 0x30) {
            s_.pit_write_phase_ = 1;
            schedule_pit_tick();
        }
        break;
    case 0x40:
        if (s_.pit_write_phase_ == 1) {
            s_.pit_low_byte_ = value;
            s_.pit_write_phase_ = 2;
        } else if (s_.pit_write_phase_ == 2) {
            s_.pit_divisor_ = static_cast<std::uint16_t>(s_.pit_low_byte_ | (value << 8));
            s_.pit_epoch_ = s_.now_;
            s_.pit_ticks_since_epoch_ = 0;
            s_.pit_write_phase_ = 0;
            schedule_pit_tick();
        }
        break;
    case 0x3C8:
        s_.dac_write_index_ = static_cast<std::uint16_t>(value * 3);
        break;
    case 0x3C9:
        s_.dac_[s_.dac_write_index_] = value & 0x3F;
        s_.dac_write_index_ = static_cast<std::uint16_t>((s_.dac_write_index_ + 1) % s_.dac_.size());
        break;
    default:
        break;
    }
}

void Pc::out16(std::uint16_t port, std::uint16_t value)
{
    std::uint16_t offset = 0;
    if (card_port(port, offset)) {
        port_access();
        card_->write16(offset, value, s_.now_);
        return;
    }
    // A 16-bit write to an 8-bit device lands as two byte writes.
    out8(port, static_cast<std::uint8_t>(value & 0xFF));
    out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

// The DAC's data port takes a run of quiet writes in one step: the same
// clock and the same bytes in the same order as one write at a time. A write
// that meets an event goes the single way, so that interrupts, retraces and
// the end of a time slice fall between the same two bytes.
void Pc::out8_block(std::uint16_t port, const std::uint8_t* bytes, std::uint16_t count)
{
    std::uint16_t offset = 0;
    const bool dac_data = port == 0x3C9 && !card_port(port, offset);
    std::uint16_t done = 0;
    while (done < count) {
        const std::uint64_t quiet = dac_data ? std::min<std::uint64_t>(quiet_accesses(), count - done) : 0;
        if (quiet == 0) {
            out8(port, bytes[done]);
            ++done;
            continue;
        }
        s_.now_ += quiet * PORT_ACCESS_PS;
        // In runs up to the end of the DAC, where the index wraps.
        for (std::uint64_t left = quiet; left > 0;) {
            const std::size_t run = std::min<std::size_t>(left, s_.dac_.size() - s_.dac_write_index_);
            std::uint8_t* to = s_.dac_.data() + s_.dac_write_index_;
            const std::uint8_t* from = bytes + done;
            for (std::size_t i = 0; i < run; ++i) {
                to[i] = from[i] & 0x3F;
            }
            done = static_cast<std::uint16_t>(done + run);
            s_.dac_write_index_ = static_cast<std::uint16_t>((s_.dac_write_index_ + run) % s_.dac_.size());
            left -= run;
        }
    }
}

std::uint8_t Pc::in8(std::uint16_t port)
{
    if (port == 0x3DA) {
        return read_input_status();
    }
    port_access();
    std::uint16_t offset = 0;
    if (card_port(port, offset)) {
        return card_->read8(offset, s_.now_);
    }
    return 0xFF;  // port 300h and anything no device claims
}

// Bit 3 of the input status port is set while the vertical retrace lasts. A
// read that would see the same bit as the previous one waits for the bit to
// change: a polling loop costs no host time, and it still takes each timer
// interrupt at its own moment while it waits.
std::uint8_t Pc::read_input_status()
{
    port_access();
    int bit = in_retrace() ? 1 : 0;
    while (bit == s_.last_status_bit_) {
        take_pending_interrupt();
        bit = in_retrace() ? 1 : 0;
        if (bit != s_.last_status_bit_) {
            break;
        }
        Picoseconds change = bit == 1 ? s_.last_retrace_end_ : s_.next_retrace_time_;
        if (s_.next_pit_time_ < change && interrupt_deliverable()) {
            advance_to(s_.next_pit_time_);
            continue;
        }
        advance_to(change);
        bit = in_retrace() ? 1 : 0;
        maybe_yield();
    }
    s_.last_status_bit_ = bit;
    maybe_yield();
    return static_cast<std::uint8_t>(bit ? 0x08 : 0x00);
}

// --- BIOS and DOS -----------------------------------------------------------

void Pc::dos_print(const char* text)
{
    std::string bytes;
    for (const char* c = text; *c != '$'; ++c) {
        bytes += *c;
    }
    std::string shown = cp437_to_utf8(bytes);
    s_.console_ += shown;
    if (console_listener_) {
        console_listener_(shown);
    }
}

void Pc::dos_exit(std::uint8_t code)
{
    s_.exit_code_ = code;
    s_.exited_through_dos_ = true;
    s_.ended_ = true;
    if (card_) {
        card_->finish(s_.now_);
    }
    Fiber* fiber = Fiber::current();
    if (fiber == nullptr) {
        std::fputs("zantofluxer: DOS exit outside the machine's processor\n", stderr);
        std::abort();
    }
    fiber->exit();
}

void Pc::set_video_mode(std::uint8_t mode)
{
    ++s_.counters_.mode_sets;
    s_.counters_.last_mode_set_at = s_.now_;
    s_.video_mode_ = mode;
    if (mode == 0x13) {
        s_.vram_.fill(0);
    }
}

// --- code page 437 ----------------------------------------------------------

std::string cp437_to_utf8(const std::string& bytes)
{
    // The glyphs that the PC's text screen shows for bytes 01h..1Fh and
    // 7Fh..FFh. DOS's teletype output acts on BEL, BS, TAB, LF and CR itself.
    static const char16_t low[32] = {0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x0007,
                                     0x0008, 0x0009, 0x000A, 0x2642, 0x2640, 0x000D, 0x266B, 0x263C,
                                     0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                     0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
    static const char16_t high[129] = {
        0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
        0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF,
        0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1,
        0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593,
        0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
        0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
        0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518,
        0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5,
        0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264,
        0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    std::string out;
    for (unsigned char byte : bytes) {
        char32_t code = byte;
        if (byte < 0x20) {
            code = low[byte];
        } else if (byte >= 0x7F) {
            code = high[byte - 0x7F];
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace machine
