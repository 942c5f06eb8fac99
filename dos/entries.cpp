// Handing out the interrupt entries of interrupt.s.
#include "entries.h"

#include "hw.h"

namespace {
const uint8_t* const interrupt_entries[DOS_INTERRUPT_ENTRIES] = {dos_interrupt_entry_0, dos_interrupt_entry_1};
}  // namespace

// A routine keeps the entry it was first given; the demo hooks one.
FarPointer dos_interrupt_entry_for(InterruptRoutine routine)
{
    uint8_t slot = DOS_INTERRUPT_ENTRIES - 1;
    for (uint8_t i = 0; i < DOS_INTERRUPT_ENTRIES; ++i) {
        if (dos_interrupt_routines[i] == routine || dos_interrupt_routines[i] == nullptr) {
            slot = i;
            break;
        }
    }
    dos_interrupt_routines[slot] = routine;
    FarPointer entry;
    entry.offset = static_cast<uint16_t>(reinterpret_cast<uint32_t>(interrupt_entries[slot]));
    entry.segment = dos_load_segment;
    return entry;
}
