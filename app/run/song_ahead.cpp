/*
 * Plays the song forward without sound to list the events it will send. coming_events copies the
 * player's speed, tick, row, order, read position and channel memories into locals and steps those
 * through the coming ticks, decoding each row due with read_packed_row; the player's own records
 * are only read.
 */
#include "app/run/song_ahead.h"

#include "assets/asset_image.h"
#include "player/pattern_rows.h"
#include "player/player.h"

namespace app {

namespace {

// The rows of a pattern, as the sequencer counts them.
constexpr std::uint8_t ROWS_PER_PATTERN = 64;

}  // namespace

std::uint16_t read_packed_row(std::uint16_t pos, std::vector<RowCommand>& commands)
{
    commands.clear();
    PatternReader rows{asset_image.module, asset_image.module_length, pos, 0};
    PatternEntry entry{};
    while (read_pattern_entry(rows, entry) != 0) {
        if (entry.what & ENTRY_COMMAND) {
            commands.push_back(RowCommand{entry.channel, entry.command, entry.info});
        }
    }
    return rows.pos;
}

std::vector<SyncEvent> coming_events(std::uint32_t ticks, std::uint64_t next_tick, machine::Picoseconds next_time,
                                     machine::Picoseconds period)
{
    std::vector<SyncEvent> events;
    const PlayerState& p = player_state;
    if (p.song_ended) {
        return events;
    }
    std::uint8_t memory[CHANNEL_COUNT];
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        memory[c] = channel_states[c].memory;
    }
    std::uint8_t speed = p.speed;
    std::uint8_t tick = p.tick;
    std::uint8_t row_counter = p.row_counter;
    std::uint8_t order = p.order_index;
    std::uint16_t pos = p.read_pos;
    std::vector<RowCommand> commands;
    for (std::uint32_t k = 0; k < ticks; ++k) {
        // The timer handler's count: a row on the tick that reaches speed.
        tick = static_cast<std::uint8_t>(tick + 1);
        // With speed 6 and tick 4, the first coming interrupt gives 5 and plays nothing; the
        // second reaches 6 and plays a row.
        if (tick < speed) {
            continue;
        }
        tick = 0;
        const std::uint8_t row = static_cast<std::uint8_t>(row_counter - 1);
        // Kept apart, since a jump earlier in the row changes order before a later event is noted.
        const std::uint8_t playing = order;
        commands.clear();
        // Position 0 stands for a pattern without data; its empty rows still count.
        if (pos != 0) {
            pos = read_packed_row(pos, commands);
        }
        for (const RowCommand& c : commands) {
            std::uint8_t info = c.info != 0 ? c.info : memory[c.channel];
            memory[c.channel] = info;
            if (c.command == CMD_SET_SPEED) {
                speed = info;
            } else if (c.command == CMD_JUMP_TO_ORDER) {
                // Makes the count below pass 64, so the next row starts a new order; that step
                // adds 1, hence info - 1: a jump to 5 sets 4, and a jump to 0 wraps through 255.
                row_counter = ROWS_PER_PATTERN;
                order = static_cast<std::uint8_t>(info - 1);
            } else if (c.command == CMD_PATTERN_BREAK) {
                row_counter = ROWS_PER_PATTERN;
            } else if (c.command == CMD_DEMO_EVENT) {
                SyncEvent e;
                e.tick = next_tick + k;
                e.time = next_time + k * period;
                e.order = playing;
                e.pattern = song_tables.orders[playing];
                e.row = row;
                e.channel = c.channel;
                e.bits = info;
                events.push_back(e);
            }
        }
        row_counter = static_cast<std::uint8_t>(row_counter + 1);
        // The counter runs one ahead of the row: it is 64 while row 63 plays, becomes 65 here and
        // goes back to 1 for row 0.
        if (row_counter > ROWS_PER_PATTERN) {
            order = static_cast<std::uint8_t>(order + 1);
            const std::uint8_t pattern = song_tables.orders[order];
            if (pattern == ORDER_END) {
                break;  // the song ends there
            }
            pos = static_cast<std::uint16_t>(song_tables.pattern_offsets[pattern] & 0xFFFF);
            row_counter = 1;
        }
    }
    return events;
}

}  // namespace app
