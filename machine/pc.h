// The emulated PC: a deterministic machine in virtual time that the demo
// reaches through its platform boundary. It has a VGA (mode 13h and 03h,
// DAC, retrace status), the timer (PIT channel 0 and the interrupt
// controller's IRQ 0), the BIOS and DOS services the demo calls, and a slot
// for a sound card. Nothing here knows about windows, audio devices or files;
// frontends listen for finished frames and pull the card's audio.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "machine/fiber.h"
#include "machine/isa_card.h"
#include "machine/pc_bus.h"

namespace machine {

inline constexpr Picoseconds PS_PER_SECOND = 1'000'000'000'000ull;
// Every port access of the processor costs one ISA bus cycle.
inline constexpr Picoseconds PORT_ACCESS_PS = 1'000'000;

// The VGA in mode 13h: a 25.175 MHz dot clock, 800 dots a line, 449 lines
// a frame. Its refresh rate, VGA_REFRESH_HZ.num / VGA_REFRESH_HZ.den Hz
// (70.086 Hz), is the one the machine's retraces, a video's native frame
// rate and the help all take.
inline constexpr std::uint64_t VGA_DOT_CLOCK_HZ = 25'175'000;
inline constexpr std::uint64_t VGA_DOTS_PER_LINE = 800;
inline constexpr std::uint64_t VGA_LINES_PER_FRAME = 449;
struct Fraction {
    std::uint64_t num;
    std::uint64_t den;
};
inline constexpr Fraction VGA_REFRESH_HZ{
    VGA_DOT_CLOCK_HZ / std::gcd(VGA_DOT_CLOCK_HZ, VGA_DOTS_PER_LINE* VGA_LINES_PER_FRAME),
    VGA_DOTS_PER_LINE* VGA_LINES_PER_FRAME / std::gcd(VGA_DOT_CLOCK_HZ, VGA_DOTS_PER_LINE* VGA_LINES_PER_FRAME)};

// Conventional memory free when the demo starts by default, in KB.
inline constexpr unsigned DEFAULT_FREE_MEMORY_KB = 600;

struct MachineConfig {
    // Conventional memory free when the demo starts, in KB (1..640).
    unsigned free_memory_kb = DEFAULT_FREE_MEMORY_KB;
};

// What the display showed during one refresh, published at the start of
// each vertical retrace.
struct VideoFrame {
    std::uint64_t index = 0;     // retraces since power-on, from 0
    Picoseconds time = 0;        // start of the retrace
    std::uint8_t mode = 0x03;    // video mode in force
    const std::uint8_t* pixels;  // 320 x 200 palette indices (mode 13h)
    const std::uint8_t* dac;     // 256 x (r, g, b), 6-bit values
};

struct MachineCounters {
    std::uint64_t retraces = 0;         // vertical retraces begun
    std::uint64_t timer_irqs = 0;       // IRQ 0 requests raised by the PIT
    std::uint64_t irqs_lost = 0;        // requests raised while one was already latched
    std::uint64_t demo_interrupts = 0;  // interrupts delivered to a routine of the demo
    std::uint64_t bios_ticks = 0;       // runs of the BIOS timer handler
    std::uint64_t mode_sets = 0;        // BIOS video mode calls
    Picoseconds last_mode_set_at = 0;
    Picoseconds timer_hooked_at = 0;    // when vector 08h first pointed at the demo
    Picoseconds timer_unhooked_at = 0;  // when it last went back to another handler
    bool timer_hooked = false;
    bool timer_was_hooked = false;
};

class Pc final : public PcBus {
public:
    explicit Pc(MachineConfig config = {});
    ~Pc() override;

    // Puts a card in the sound-card slot at `base` (its ports base+0..0Fh
    // and base+100h..10Fh). Without a card those ports read FFh.
    void insert_card(std::unique_ptr<IsaCard> card, std::uint16_t base);
    IsaCard* card() const { return card_.get(); }
    std::uint16_t card_base() const { return card_base_; }

    // Called at the start of every vertical retrace.
    void set_frame_listener(std::function<void(const VideoFrame&)> listener);
    // Called just before (true) and just after (false) every interrupt the
    // machine delivers to a routine of the program, in virtual time.
    void set_interrupt_listener(std::function<void(bool entering)> listener);
    // Receives what DOS prints, already converted to UTF-8.
    void set_console_listener(std::function<void(const std::string&)> listener);

    // Runs `program` (the demo's entry) on the machine's processor until it
    // ends through DOS exit, returns, or virtual time reaches `until`.
    // Returns true while the program can go on.
    bool run(const std::function<void()>& program, Picoseconds until);
    bool run_to_end(const std::function<void()>& program) { return run(program, ~Picoseconds{0}); }
    // Ends the run early (the host switched the machine off).
    void switch_off();

    // A copy of the whole machine at this moment, from outside its
    // processor: the machine's own state (clock, timer, interrupts, VGA
    // memory and DAC, BIOS and DOS), the processor's fiber (its stack in use
    // and its context) and the card's state. None when the card cannot be
    // copied. Restoring it into this machine (listeners, display setting and
    // card slot stay as they are) makes the program go on from that moment
    // at the next run(), whatever ran in between.
    struct Snapshot;
    std::shared_ptr<const Snapshot> save() const;
    void restore(const Snapshot& snapshot);
    // The moment of a snapshot, and the bytes it holds of its own (the
    // card's sample memory, shared between snapshots, left out).
    static Picoseconds snapshot_time(const Snapshot& snapshot);
    static std::size_t snapshot_bytes(const Snapshot& snapshot);

    bool program_ended() const { return s_.ended_; }
    int exit_code() const { return s_.exit_code_; }
    bool program_exited_through_dos() const { return s_.exited_through_dos_; }
    Picoseconds now() const { return s_.now_; }
    const MachineCounters& counters() const { return s_.counters_; }
    const std::string& console() const { return s_.console_; }
    std::uint8_t video_mode() const { return s_.video_mode_; }
    const std::uint8_t* vram() const { return s_.vram_.data(); }
    const std::uint8_t* dac() const { return s_.dac_.data(); }
    std::uint32_t bios_tick_count() const { return s_.bios_tick_count_; }
    std::uint16_t pit_divisor() const { return s_.pit_divisor_; }
    FarPointer vector(std::uint8_t n) const { return s_.vectors_[n]; }

    // The far address of the BIOS's own timer handler.
    static constexpr FarPointer BIOS_TIMER_HANDLER{0xFEA5, 0xF000};

    // PcBus: what the demo's platform calls do.
    void out8(std::uint16_t port, std::uint8_t value) override;
    void out16(std::uint16_t port, std::uint16_t value) override;
    std::uint8_t in8(std::uint16_t port) override;
    void out8_block(std::uint16_t port, const std::uint8_t* bytes, std::uint16_t count) override;
    void disable_interrupts() override;
    void enable_interrupts() override;
    FarPointer get_vector(std::uint8_t vector) override;
    void set_vector(std::uint8_t vector, FarPointer handler) override;
    FarPointer interrupt_entry(InterruptRoutine routine) override;
    void call_interrupt_handler(FarPointer handler) override;
    void dos_print(const char* text) override;
    [[noreturn]] void dos_exit(std::uint8_t code) override;
    void set_video_mode(std::uint8_t mode) override;
    std::uint8_t* frame_buffer() override { return s_.vram_.data(); }
    bool display_attached() override { return display_attached_; }
    // Without a display nothing shows the frame buffer: for a run that keeps
    // only the sound. Frames are still published at every retrace.
    void set_display_attached(bool attached) { display_attached_ = attached; }
    std::uint16_t stack_top_paragraph() override { return s_.stack_top_paragraph_; }

    // Times of the machine's periodic events, derived from their counts.
    static Picoseconds retrace_start(std::uint64_t index);
    static Picoseconds retrace_end(std::uint64_t index);

private:
    void advance_to(Picoseconds t);        // processes PIT ticks and retraces on the way
    void port_access();                    // costs one bus cycle, takes a pending interrupt
    std::uint64_t quiet_accesses() const;  // port accesses from now that meet no event
    void take_pending_interrupt();
    bool interrupt_deliverable() const;
    void deliver_timer_interrupt();
    void run_handler(FarPointer handler);
    void bios_timer_tick();
    void publish_frame();
    void schedule_pit_tick();
    std::uint8_t read_input_status();
    bool in_retrace() const;
    void maybe_yield();
    bool is_demo_entry(FarPointer p) const;
    bool card_port(std::uint16_t port, std::uint16_t& offset) const;

    MachineConfig config_;
    std::unique_ptr<Fiber> cpu_;
    // The copy of the processor before its first resume, which a snapshot
    // taken before the program started goes back to.
    std::vector<unsigned char> unstarted_cpu_;
    bool display_attached_ = true;

    // Everything a snapshot copies but the processor and the card.
    struct State {
        Picoseconds now_ = 0;
        Picoseconds run_until_ = 0;
        bool ended_ = false;
        bool exited_through_dos_ = false;
        int exit_code_ = 0;

        // Processor and interrupt controller.
        bool interrupt_flag_ = true;
        bool irq0_requested_ = false;
        bool irq0_in_service_ = false;
        std::array<FarPointer, 256> vectors_{};
        std::vector<InterruptRoutine> entries_;  // demo routines by entry number

        // PIT channel 0.
        std::uint16_t pit_divisor_ = 0;  // 0 counts as 65536
        Picoseconds pit_epoch_ = 0;      // when the current count was loaded
        Picoseconds next_pit_time_ = 0;  // when the next tick comes (or never)
        std::uint64_t pit_ticks_since_epoch_ = 0;
        std::uint8_t pit_write_phase_ = 0;  // 0 counting, 1 low byte next, 2 high byte next
        std::uint8_t pit_low_byte_ = 0;

        // VGA.
        std::uint8_t video_mode_ = 0x03;
        std::array<std::uint8_t, 64000> vram_{};
        std::array<std::uint8_t, 768> dac_{};
        std::uint16_t dac_write_index_ = 0;  // byte position, colour * 3 + component
        std::uint64_t next_retrace_ = 0;     // index of the next retrace to begin
        Picoseconds next_retrace_time_ = 0;  // when it begins
        Picoseconds last_retrace_end_ = 0;   // when the latest retrace begun ends
        int last_status_bit_ = -1;           // bit 3 of the previous 3DAh read

        // BIOS and DOS.
        std::uint32_t bios_tick_count_ = 0;  // 0040:006Ch
        std::uint16_t stack_top_paragraph_ = 0;
        std::uint16_t code_segment_ = 0;  // where the program's code starts, above its PSP
        std::string console_;

        MachineCounters counters_;
    };
    State s_;

    // Sound-card slot.
    std::unique_ptr<IsaCard> card_;
    std::uint16_t card_base_ = 0;

    std::function<void(const VideoFrame&)> frame_listener_;
    std::function<void(const std::string&)> console_listener_;
    std::function<void(bool)> interrupt_listener_;
};

// Code page 437 to UTF-8, as the PC's text screen shows each byte.
std::string cp437_to_utf8(const std::string& bytes);

}  // namespace machine
