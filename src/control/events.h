// The frame loop's events: the bits of PlayerState::event_mask that
// command X stores, with their names for the host's views and files. The
// asset generator places the song's events with the same bits.
#pragma once

#include <stdint.h>

// Bits of PlayerState::event_mask, stored there by command X.
enum : uint8_t {
    EV_BEAT = 0x01,          // flash, jump to the next origin, step the zoom
    EV_NEXT_TEXTURE = 0x02,  // show the next of the four textures
    EV_GLYPH = 0x04,         // type one glyph of the script
    EV_PAGE = 0x08,          // freeze the picture and start a text page
    EV_RESUME = 0x10,        // let the rotozoomer paint over the text again
};

// The events the frame loop acts on, EV_BEAT to EV_RESUME.
inline constexpr int EVENT_COUNT = 5;

// The names of command X's information bits, lowest first: the frame
// loop's events, then the bits that no event uses, named by their value.
inline constexpr const char* event_bit_names[8] = {"beat",   "next texture", "glyph", "page",
                                                   "resume", "20h",          "40h",   "80h"};

// The events' labels in the sync view's strip, lowest bit first.
inline constexpr const char* event_labels[EVENT_COUNT] = {"BEAT", "TEXTURE", "GLYPH", "PAGE", "RESUME"};
