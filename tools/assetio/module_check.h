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
    uint32_t pass;  // count of patterns played before this one
    uint8_t order;  // order list position of the pass
    uint8_t pattern;
    uint8_t row;  // 0..63
    uint8_t mask;
};

// The player's view of the whole song: walks the order list as the
// sequencer does (commands B and C included) for at most `row_limit` rows,
// checks the period of every note it plays with the channel's instrument,
// and lists the events. Stops at the order list's end marker, or where a
// row runs past the end of the file. Returns "" or the first fault.
std::string walk_song(const uint8_t* data, size_t size, const ModuleLayout& layout, uint32_t row_limit,
                      std::vector<SongEvent>& events);

// Every check on a module: layout, the rows of every pattern the order list
// names within the file, the order list, the song as the player walks it.
// Returns "" or the first fault.
std::string check_module(const uint8_t* data, size_t size);
// The same checks, every fault they can reach: after a fault in one
// instrument, one pattern or one order entry, the others are checked too.
// Faults of one kind are told as the first and a count of the others.
std::vector<std::string> every_module_fault(const uint8_t* data, size_t size);

// What a module holds that the demo plays otherwise than a tracker would
// (16-bit or stereo samples, the tempo, commands it ignores or plays its
// own way, notes it never lets sound, X values that are no event), and the
// faults beside them. A warning never makes the module unfit. Each line
// about a pattern names where: pattern, row, channel and the orders that
// play it; a kind seen more than once is told as the first and a count of
// the others. A module too large for the demo still gets its warnings,
// read with the file's own offsets, and its one fault says by how much and
// which samples are largest.
struct ModuleFindings {
    std::vector<std::string> faults;
    std::vector<std::string> warnings;
};
ModuleFindings inspect_module(const uint8_t* data, size_t size);

// The fault of a module file of `size` bytes too large for the demo: the
// excess and the three largest samples. "" when the size is within 65,535.
std::string module_size_fault(const uint8_t* data, size_t size);

// The script's alphabet and end mark. Returns "" or the fault.
std::string check_script(const uint8_t* script, size_t length);

// Whether script and module fit each other: every text pass (a pass that
// sends EV_PAGE or EV_GLYPH) sends EV_PAGE before its first EV_GLYPH and at
// least as many EV_GLYPHs as its page has glyphs, and the last page's pass
// one more, which meets the end mark. The song is walked as far as the
// player plays it, whatever else is wrong with the module or the script
// (their own checks tell that); a module whose layout cannot be read gives
// no fault here. Returns "" or the first fault.
std::string check_fit(const uint8_t* module, size_t module_size, const uint8_t* script, size_t script_length);
// Every text pass that does not fit its page, each kind of misfit told as
// the first pass and a count of the others.
std::vector<std::string> every_fit_fault(const uint8_t* module, size_t module_size, const uint8_t* script,
                                         size_t script_length);

// The S3M commands' names by number (1 to 26 for A to Z, 0 none), and the
// names of command S's sub-commands by its high nibble, as the checker's
// warnings and the importer's change list name them.
extern const char* const S3M_COMMAND_NAMES[27];
extern const char* const S3M_SPECIAL_NAMES[16];

}  // namespace assetio
