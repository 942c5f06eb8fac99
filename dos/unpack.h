// The packed form of the data image inside the DOS executable, and its
// unpacking at start-up. Portable: the host's pack tool and tests use the
// same definitions.
//
// The stream is a sequence of groups: one flag byte, then eight items, the
// flag's bit 0 first (the last group may stop early). Flag bit 1: one
// literal byte. Flag bit 0: a match of two bytes, LLLLOOOO OOOOOOOO (big
// end first): copy length L + 3 bytes from distance O + 1 back in the
// output; L = 15 adds the bytes that follow, each 0..255, ending with the
// first that is not 255. Copies run forward one byte at a time, so a match
// may overlap its own output (a run).
#pragma once

#include <stdint.h>

enum : uint32_t {
    LZ_MIN_MATCH = 3,
    LZ_WINDOW = 4096,
    LZ_SHORT_LENGTHS = 15,  // length field values below this stand alone
};

// Unpacks `packed_bytes` of stream into `out`, which it fills with exactly
// `out_bytes`. The input may lie in the same buffer above `out`, as long as
// it ends at least the pack tool's slack beyond out + out_bytes: the output
// then never overtakes the input still to be read. Whatever the stream
// says, nothing is read outside it or before `out`, and nothing written
// past out + out_bytes. True when the stream filled the output exactly and
// ended there.
bool lz_unpack(uint8_t* out, uint32_t out_bytes, const uint8_t* packed, uint32_t packed_bytes);
