// The command line as the parser reads it: each option's words, and which
// options were given. The checks of the values (`choices`) and the modes
// read this record, never the parser.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/outputs/output_kind.h"

namespace app {

inline constexpr int EXIT_USAGE = 2;

struct Words {
    // The emulated PC.
    bool no_card = false;
    std::string card_port = "220";
    std::string card_seam;
    std::string free_memory;
    // Running.
    bool headless = false;
    bool quiet = false;
    std::string start_at;
    std::string stop_at;
    bool fullscreen = false;
    std::string window_size;
    bool integer_scale = false;
    std::string scaling;
    bool mute = false;
    // Outputs: the options of every kind of output and of its settings
    // (app/outputs/output_kind.h), with their values.
    OutputWords outputs;
    // Demo makers.
    std::string assets;
    std::string check_assets;
    std::string new_folder;
    std::string import_music;
    bool add_events = false;
    std::string import_picture;
    std::string texture;
    bool dither = false;
    std::string import_palette;
    bool watch = false;
    bool hud = false;
    std::string export_page;
    std::string export_dos;
    std::string page_url;

    // The long names ("--wav") of the options on the line.
    std::set<std::string> given;
    bool has(const std::string& name) const { return given.count(name) > 0; }
};

// Reads the command line into `words`. Returns the exit code when the
// program goes no further: after the help or the version, or after one
// line on stderr naming what is wrong with the words; empty to go on.
std::optional<int> read_command_line(int argc, char** argv, Words& words);

}  // namespace app
