// Placeholder until card access lands; replaced by the real routines.
#include "sound/gf1.h"
uint16_t gf1_base = 0x210;
void sound_card_startup() {}
void sound_reset_state() {}
