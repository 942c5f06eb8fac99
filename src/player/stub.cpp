// Placeholder until the player lands; replaced by the real routines.
#include "player/player.h"
PlayerState player_state;
ChannelState channel_states[CHANNEL_COUNT];
SongTables song_tables;
NoteScratch note_scratch;
void load_module() {}
void player_reset_state() { timer_reset_state(); }
