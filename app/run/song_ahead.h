// The song's rows yet to come, read from the module ahead of the player:
// the command X events they will send, for the sync view's look-ahead. It
// reads the demo's records as they stand and changes none of them.
#pragma once

#include <cstdint>
#include <vector>

#include "app/run/sync_probe.h"

namespace app {

// The command X entries of the rows the song plays in the next `ticks`
// timer interrupts, as the row decoder will read them from the player's
// place now (commands A, B and C move the song as they will). The first
// interrupt to come is number `next_tick` at `next_time`, each next one
// `period` later; `taken` stays false, the mailbox being the frame loop's,
// and the text cursor is not known yet.
std::vector<SyncEvent> coming_events(std::uint32_t ticks, std::uint64_t next_tick, machine::Picoseconds next_time,
                                     machine::Picoseconds period);

// One command of a packed row: its channel, command and information byte
// (0 where the module leaves it to the channel's last one).
struct RowCommand {
    std::uint8_t channel = 0;
    std::uint8_t command = 0;
    std::uint8_t info = 0;
};

// Reads the packed row at `pos` of the module image, as the decoder does
// (past the image's end every byte is 00h and the position stays); returns
// the position of the next row and puts the row's commands in `commands`.
std::uint16_t read_packed_row(std::uint16_t pos, std::vector<RowCommand>& commands);

}  // namespace app
