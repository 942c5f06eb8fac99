// Copies of a whole run at moments of its virtual time, so that going to a
// moment never runs more than a few seconds: the machine (its state, the
// processor's fiber, the card), the demo's records, and the sync probe's
// history when one listens. A session lays one every few seconds as it
// runs, in a bounded amount of memory: past the budget every second copy
// goes and the spacing doubles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/run/sync_probe.h"
#include "machine/pc.h"

namespace app {

struct SnapshotLimits {
    machine::Picoseconds spacing = 4 * machine::PS_PER_SECOND;  // at the start
    std::size_t budget_bytes = std::size_t{24} << 20;
};

class Snapshots {
public:
    explicit Snapshots(SnapshotLimits limits = {}) : limits_(limits) {}

    // Where the next copy is due after `now`: the next multiple of the
    // spacing.
    machine::Picoseconds next_due(machine::Picoseconds now) const;
    // Whether a copy at `now` is wanted: none is kept in the stretch of the
    // spacing that holds it, at or before it.
    bool due(machine::Picoseconds now) const;
    // Copies the run as it stands (from outside the machine's processor).
    // False when the machine cannot be copied (its card cannot).
    bool lay(machine::Pc& pc, const SyncProbe* probe);
    // Puts the run back to the newest copy at or before `at`; its moment,
    // or none when there is no such copy (nothing is changed then).
    std::optional<machine::Picoseconds> restore(machine::Pc& pc, SyncProbe* probe, machine::Picoseconds at) const;

    std::size_t count() const { return kept_.size(); }
    std::size_t bytes() const { return bytes_; }
    machine::Picoseconds spacing() const { return limits_.spacing; }
    std::vector<machine::Picoseconds> moments() const;
    void clear();

private:
    struct Kept;
    void thin_out();

    SnapshotLimits limits_;
    std::vector<std::shared_ptr<const Kept>> kept_;  // by moment
    std::size_t bytes_ = 0;
    // The overlay textures of the latest copy, shared while they stay the
    // same (start-up composes them, and nothing changes them after).
    std::shared_ptr<const std::vector<std::uint8_t>> textures_;
};

}  // namespace app
