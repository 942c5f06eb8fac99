// What the module loader and the player make of an S3M file, computed on
// the host so that the packer can refuse a module the demo cannot play.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetio {

// The tables that module loading fills, as the demo's loader computes them.
struct ModuleLayout {
    uint16_t ord_num = 0;
    uint16_t ins_num = 0;
    uint16_t pat_num = 0;
    std::vector<uint8_t> orders;             // OrdNum entries
    std::vector<uint16_t> instrument_paras;  // index 1..InsNum; 0 unused
    std::vector<uint16_t> pattern_paras;     // index 0..PatNum - 1
    std::vector<uint32_t> pattern_offsets;   // first packed byte, or 0 for no stored data
    std::vector<uint32_t> sample_addrs;      // index 0..InsNum; 0 where Type is not 1
    uint32_t dram_next = 0;                  // bytes uploaded in all
};

// Reads the header, parapointers and instrument headers and checks them
// against the loader's limits. Returns "" or the fault (no file name).
std::string read_module_layout(const uint8_t* data, size_t size, ModuleLayout& layout);

// One row of the song that hands an event to the frame loop: the value that
// command X leaves in the one-slot mailbox on that row.
struct SongEvent {
    uint32_t pass;     // count of patterns played before this one
    uint8_t order;     // order list position of the pass
    uint8_t pattern;
    uint8_t row;       // 0..63
    uint8_t mask;
};

// The player's view of the whole song: walks the order list as the
// sequencer does (commands B and C included) for at most `row_limit` rows,
// checks every row it plays (entries, notes, periods), and lists the
// events. Stops at the order list's end marker. Returns "" or the fault.
std::string walk_song(const uint8_t* data, size_t size, const ModuleLayout& layout, uint32_t row_limit,
                      std::vector<SongEvent>& events);

// Every check on a module: layout, every stored pattern's rows within its
// length, the order list. Returns "" or the fault.
std::string check_module(const uint8_t* data, size_t size);
// The same checks, every fault they can reach: after a fault in one
// instrument, one pattern or one order entry, the others are checked too;
// the song is walked only when the rest is sound.
std::vector<std::string> every_module_fault(const uint8_t* data, size_t size);

// The script's alphabet and end mark. Returns "" or the fault.
std::string check_script(const uint8_t* script, size_t length);

// Whether script and module fit each other: every text pass (a pass that
// sends EV_PAGE or EV_GLYPH) sends EV_PAGE before its first EV_GLYPH and at
// least as many EV_GLYPHs as its page has glyphs, and the last page's pass
// one more, which meets the end mark. Both must have passed their own
// checks. Returns "" or the fault.
std::string check_fit(const uint8_t* module, size_t module_size, const uint8_t* script, size_t script_length);

} // namespace assetio
