/*
 * Holds time-ordered copies of a run. lay joins the machine's snapshot, the raw bytes of the
 * demo's records and the overlay textures into one entry, and restore writes the newest entry not
 * later than a given moment back in the same record order. next_due and due space the copies out,
 * and when the byte count passes the budget, thin_out drops every second one and widens the
 * spacing.
 */
#include "app/run/snapshots.h"

#include <algorithm>
#include <cstring>

#include "assets/asset_image.h"
#include "control/demo.h"
#include "player/player.h"
#include "player/timer.h"
#include "sound/gf1.h"
#include "visuals/visuals.h"

namespace app {

namespace {

// A fixed record of the demo that changes while it runs.
struct Record {
    // Saved and put back with memcpy, so a pointer inside a record, such as visual_state's
    // current_texture, returns as the same address; that holds within this process only.
    void* bytes;
    std::size_t size;
};

// Every record the demo writes after start-up, but the overlay textures
// (start-up composes them; they are kept apart, shared between copies).
const Record records[] = {
    {&visual_state, sizeof visual_state},
    {&text_cursor, sizeof text_cursor},
    {&origin_index, sizeof origin_index},
    {&palette_source, sizeof palette_source},
    {&frame_passes, sizeof frame_passes},
    {&player_state, sizeof player_state},
    {channel_states, sizeof channel_states},
    {&song_tables, sizeof song_tables},
    {&note_scratch, sizeof note_scratch},
    {&old_timer_vector, sizeof old_timer_vector},
    {&timer_divisor, sizeof timer_divisor},
    {&chain_accumulator, sizeof chain_accumulator},
    {&gf1_base, sizeof gf1_base},
    {asset_image.work_palette, sizeof asset_image.work_palette},
    {&undrawn_passes, sizeof undrawn_passes},
};

std::size_t records_bytes()
{
    std::size_t n = 0;
    for (const Record& r : records) {
        n += r.size;
    }
    return n;
}

}  // namespace

struct Snapshots::Kept {
    machine::Picoseconds time = 0;
    std::shared_ptr<const machine::Pc::Snapshot> machine;
    std::vector<std::uint8_t> records;
    std::shared_ptr<const std::vector<std::uint8_t>> textures;
    SyncProbe::Mark probe;
    // This copy's share of the budget; the shared textures are counted apart.
    std::size_t bytes = 0;
};

machine::Picoseconds Snapshots::next_due(machine::Picoseconds now) const
{
    // With 4 s spacing, 5 s gives 8 s, and 8 s itself gives 12 s.
    return (now / limits_.spacing + 1) * limits_.spacing;
}

bool Snapshots::due(machine::Picoseconds now) const
{
    // The entry before the first later one is the newest at or before now. With 4 s spacing, a
    // copy from 4.1 s covers 7.9 s (both in stretch 1), while 8 s starts stretch 2 and is due.
    auto after = std::upper_bound(kept_.begin(), kept_.end(), now,
                                  [](machine::Picoseconds t, const auto& k) { return t < k->time; });
    if (after == kept_.begin()) {
        return true;
    }
    // One copy in each stretch of the spacing, the first the machine met.
    return (*(after - 1))->time / limits_.spacing < now / limits_.spacing;
}

bool Snapshots::lay(machine::Pc& pc, const SyncProbe* probe)
{
    auto kept = std::make_shared<Kept>();
    kept->machine = pc.save();
    if (!kept->machine) {
        return false;
    }
    kept->time = pc.now();
    kept->records.resize(records_bytes());
    std::uint8_t* to = kept->records.data();
    for (const Record& r : records) {
        std::memcpy(to, r.bytes, r.size);
        to += r.size;
    }
    const auto* textures = reinterpret_cast<const std::uint8_t*>(asset_image.overlay_textures);
    constexpr std::size_t TEXTURES = sizeof asset_image.overlay_textures;
    if (!textures_ || std::memcmp(textures_->data(), textures, TEXTURES) != 0) {
        textures_ = std::make_shared<const std::vector<std::uint8_t>>(textures, textures + TEXTURES);
        bytes_ += TEXTURES;
    }
    kept->textures = textures_;
    // Without a probe the mark stays as default-made, and restore hands that to a probe set later,
    // as for a session's power-on copy.
    if (probe != nullptr) {
        kept->probe = probe->mark();
    }
    kept->bytes = machine::Pc::snapshot_bytes(*kept->machine) + kept->records.size() + sizeof(Kept);
    bytes_ += kept->bytes;
    // After a rewind a copy can belong before later ones, and the binary searches need kept_ in
    // time order.
    auto at = std::upper_bound(kept_.begin(), kept_.end(), kept->time,
                               [](machine::Picoseconds t, const auto& k) { return t < k->time; });
    kept_.insert(at, std::move(kept));
    if (bytes_ > limits_.budget_bytes) {
        thin_out();
    }
    return true;
}

// Every second copy goes, the first (power-on) staying, and the spacing
// doubles: the copies kept stay spread over the whole run.
void Snapshots::thin_out()
{
    std::vector<std::shared_ptr<const Kept>> kept;
    for (std::size_t i = 0; i < kept_.size(); ++i) {
        // Copies at 0, 4, 8, 12 and 16 s leave 0, 8 and 16 s.
        if (i % 2 == 0) {
            kept.push_back(kept_[i]);
        } else {
            bytes_ -= kept_[i]->bytes;
        }
    }
    kept_ = std::move(kept);
    // At the old spacing, due() would ask for the dropped copies again on a replay.
    limits_.spacing *= 2;
}

std::optional<machine::Picoseconds> Snapshots::restore(machine::Pc& pc, SyncProbe* probe, machine::Picoseconds at) const
{
    auto after = std::upper_bound(kept_.begin(), kept_.end(), at,
                                  [](machine::Picoseconds t, const auto& k) { return t < k->time; });
    if (after == kept_.begin()) {
        return std::nullopt;
    }
    const Kept& k = **(after - 1);
    pc.restore(*k.machine);
    const std::uint8_t* from = k.records.data();
    for (const Record& r : records) {
        std::memcpy(r.bytes, from, r.size);
        from += r.size;
    }
    auto* textures = reinterpret_cast<std::uint8_t*>(asset_image.overlay_textures);
    std::memcpy(textures, k.textures->data(), k.textures->size());
    if (probe != nullptr) {
        probe->rewind(k.probe);
    }
    return k.time;
}

std::vector<machine::Picoseconds> Snapshots::moments() const
{
    std::vector<machine::Picoseconds> out;
    for (const auto& k : kept_) {
        out.push_back(k->time);
    }
    return out;
}

// The spacing stays as wide as thin_out has made it.
void Snapshots::clear()
{
    kept_.clear();
    textures_.reset();
    bytes_ = 0;
}

}  // namespace app
