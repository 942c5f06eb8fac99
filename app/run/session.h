// One run of the demo on a freshly switched-on emulated PC: the data image
// filled, the demo's records reset, the card in its slot. Frontends (the
// headless runner, the window, the capture writers) drive it and listen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/run/audio.h"
#include "app/run/snapshots.h"
#include "app/run/sound_card.h"
#include "machine/pc.h"

namespace app {

struct SessionOptions {
    bool card = true;
    std::uint16_t card_port = 0x220;
    machine::Gf1Seam card_seam = machine::Gf1Seam::loop;
    unsigned free_memory_kb = machine::DEFAULT_FREE_MEMORY_KB;
    std::optional<std::filesystem::path> assets;  // another asset folder
    // Or a packed data image given to the program (a page's own, a watched
    // folder's last fit state); it goes before `assets`.
    std::shared_ptr<const std::vector<std::uint8_t>> packed_image;
    // Its blocks were checked already (when it was handed over or packed):
    // each power-on then only unpacks it.
    bool packed_image_checked = false;
    // What the machine's processor runs: the demo, unless a test brings a
    // program of its own.
    std::function<void()> program;
};

class Session {
public:
    // Fills the data image and resets the demo. Throws std::runtime_error
    // with a one-line message when the asset folder is refused.
    explicit Session(const SessionOptions& options);
    ~Session();

    machine::Pc& pc() { return *pc_; }
    // The sound card, when there is one (its audio is pulled from here).
    machine::IsaCard* card() { return pc_->card(); }

    // Runs the demo until virtual time `until`; false once it has ended.
    // On the way it lays a copy of the whole run every few seconds
    // (`snapshots()`), from which `rewind` goes back.
    bool run_until(machine::Picoseconds until);
    // Puts the whole run back to its newest copy at or before `at`: the
    // machine, the demo's records and the probe given to `set_probe`. Its
    // moment, or none when no copy is that early (the run is as it was).
    std::optional<machine::Picoseconds> rewind(machine::Picoseconds at);
    const Snapshots& snapshots() const { return snapshots_; }
    // The sync probe listening to this session, whose history goes back
    // with a rewind; none by default.
    void set_probe(SyncProbe* probe) { probe_ = probe; }
    // Attaches the display or takes it away (see Pc::set_display_attached):
    // while none is attached the demo leaves its rotozoomer passes undrawn,
    // and attaching it draws those that still show.
    void set_display_attached(bool attached);
    // While quiet the card makes no output (its voices move as they would),
    // for a stretch of the run whose sound nobody takes.
    void set_quiet(bool quiet);
    void run_to_end() { run_until(~machine::Picoseconds{0}); }
    // Ends the run now, as the power switch would.
    void switch_off() { pc_->switch_off(); }
    bool ended() const { return pc_->program_ended(); }

    // The card's output rate in Hz, or 0 when the slot holds no card.
    unsigned audio_rate() const;
    // The card's rate at power-on, before the demo sets its voices (the
    // stand-in rate for an empty slot).
    unsigned power_on_audio_rate() const { return power_on_rate_; }
    // Appends the card's output up to the current virtual time to `out`
    // (interleaved left, right) and forgets it.
    void pull_audio(std::vector<std::int16_t>& out);
    // Fixes `collector`'s rate once the card's rate can no longer change:
    // when the music has started (the demo sets the card's voices, and with
    // them its rate, before it hooks the timer), when the run is `over`, or
    // after a second of virtual time for a program that never starts it.
    void settle_audio(AudioCollector& collector, bool over) const;

    // The run's facts as a JSON document.
    std::string report_json() const;

    // Whether another session is alive: the demo's records are one per
    // process, so only one session may exist at a time.
    static bool active();

private:
    SessionOptions options_;
    std::unique_ptr<machine::Pc> pc_;
    SoundCard card_;  // the card itself belongs to the machine once inserted
    unsigned power_on_rate_ = 0;
    Snapshots snapshots_;
    SyncProbe* probe_ = nullptr;
};

}  // namespace app
