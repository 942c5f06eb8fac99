// The player's records: fixed, alive for the whole run, zero at start
// except row_counter, which counts the rows of a pattern from 1.
#include "player/player.h"

PlayerState player_state;
ChannelState channel_states[CHANNEL_COUNT];
SongTables song_tables;
NoteScratch note_scratch;

namespace {

template <typename Record>
void clear(Record& record)
{
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&record);
    for (size_t i = 0; i < sizeof(Record); ++i) {
        bytes[i] = 0;
    }
}

}  // namespace

void player_reset_state()
{
    clear(player_state);
    player_state.row_counter = 1;
    clear(channel_states);
    clear(song_tables);
    clear(note_scratch);
    timer_reset_state();
}
