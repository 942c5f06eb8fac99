#pragma once

#include "platform/pc.h"

// The far address of an interrupt entry that runs `routine`.
FarPointer dos_interrupt_entry_for(InterruptRoutine routine);
