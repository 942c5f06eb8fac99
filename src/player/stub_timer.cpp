// Placeholder until the timer and sequencer land; replaced by the real routines.
#include "player/player.h"
void start_music() {}
void stop_music() {}
void timer_reset_state() {}
