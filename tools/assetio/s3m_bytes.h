// Writing an S3M file's bytes: little-endian fields, and one packed pattern
// entry as the player reads it back (pattern_rows.h).
#pragma once

#include <cstdint>
#include <vector>

#include "player/pattern_rows.h"

namespace assetio {

inline void put16(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    put16(f, at, v & 0xFFFF);
    put16(f, at + 2, v >> 16);
}

// Appends the entry of `channel` (its note byte or -1, instrument, volume or
// -1, command or 0, information) to `out`; nothing for an empty one.
inline void put_entry(std::vector<uint8_t>& out, int channel, int note, uint8_t instrument, int volume, uint8_t command,
                      uint8_t info)
{
    const uint8_t what = static_cast<uint8_t>(channel | (note >= 0 ? ENTRY_NOTE : 0) |
                                              (volume >= 0 ? ENTRY_VOLUME : 0) | (command != 0 ? ENTRY_COMMAND : 0));
    if ((what & (ENTRY_NOTE | ENTRY_VOLUME | ENTRY_COMMAND)) == 0) {
        return;
    }
    out.push_back(what);
    if (what & ENTRY_NOTE) {
        out.push_back(static_cast<uint8_t>(note));
        out.push_back(instrument);
    }
    if (what & ENTRY_VOLUME) {
        out.push_back(static_cast<uint8_t>(volume));
    }
    if (what & ENTRY_COMMAND) {
        out.push_back(command);
        out.push_back(info);
    }
}

}  // namespace assetio
