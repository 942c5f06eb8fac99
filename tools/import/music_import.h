// Any S3M module turned into one the demo plays: samples made 8-bit mono
// and small enough for the 64 KB image, the order list and patterns written
// as the player reads them, what the player cannot play taken out or made
// into what it can, and on request the demo events that play a script to
// its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace importer {

struct MusicOptions {
    // The folder's script: when given, the module's own X commands are taken
    // as a tracker's pans and the events that play the script are added (a
    // text pass of a pattern's copy per page, its glyph events spread over
    // the rows; a beat on each note of one channel and the next texture at
    // the start of every other pass).
    std::optional<std::string> script;
};

struct MusicImport {
    std::vector<uint8_t> module;
    std::vector<std::string> changes;    // what the import changed, one line a kind
    std::vector<std::string> otherwise;  // what the demo still plays otherwise than a tracker
};

// Returns "" and fills `result`, or one line naming why the module cannot
// be made one the demo plays.
std::string import_music(const uint8_t* data, size_t size, const MusicOptions& options, MusicImport& result);

}  // namespace importer
