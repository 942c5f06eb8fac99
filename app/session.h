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

#include "machine/pc.h"

namespace app {

struct SessionOptions {
    bool card = true;
    std::uint16_t card_port = 0x220;
    unsigned free_memory_kb = 600;
    std::optional<std::filesystem::path> assets;  // another asset folder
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
    bool run_until(machine::Picoseconds until);
    void run_to_end() { run_until(~machine::Picoseconds{0}); }

    // The run's facts as a JSON document.
    std::string report_json() const;

    // Whether another session is alive: the demo's records are one per
    // process, so only one session may exist at a time.
    static bool active();

private:
    SessionOptions options_;
    std::unique_ptr<machine::Pc> pc_;
    std::uint64_t frames_at_end_ = 0;
};

// The card for the slot: the GF1 synthesizer.
std::unique_ptr<machine::IsaCard> make_sound_card();

} // namespace app
