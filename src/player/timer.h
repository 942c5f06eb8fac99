// The timer interrupt's own records: what hook_timer found and programmed,
// and the running sum that decides when the previous handler is called.
#pragma once

#include <stdint.h>

#include "platform/pc.h"

// The interrupt 08h handler found by hook_timer; chained to, and put back
// by unhook_timer.
extern FarPointer old_timer_vector;
// The PIT channel 0 divisor that hook_timer programs; also the chaining
// increment (0 until hook_timer has set it).
extern uint16_t timer_divisor;
// Adds timer_divisor on every tick; a carry out of 16 bits calls the
// previous handler. Wraps modulo 65536 and is never reset while running.
extern uint16_t chain_accumulator;
