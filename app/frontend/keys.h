// The keys of the window and of the page, and what each does: one table
// from which the window's and the page's key handling, the page's list of
// keys (?), the window's list (?) and the README's table of keys (and with
// it the man page) are made. Keys are named as browsers name them
// (KeyboardEvent.key), letters in lower case; the window turns its own key
// codes into those names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct Size;

enum class Action : std::uint8_t {
    pause,           // pause and go on
    back,            // 5 s back
    on,              // 5 s on
    back_fine,       // 1 s back
    on_fine,         // 1 s on
    to_start,        // back to the start
    to_end,          // on to the end of the run
    previous_order,  // to the beginning of the song's order (or the one before)
    next_order,      // to the beginning of the song's next order
    step_back,       // a refresh back, while paused
    step_on,         // a refresh on, while paused
    louder,
    softer,
    mute,
    full_screen,
    sharp,  // whole-number enlargement
    sync_view,
    keys,  // the list of keys
    switch_off,
};

// The seek of a jump by key.
inline constexpr unsigned JUMP_SECONDS = 5;
inline constexpr unsigned FINE_JUMP_SECONDS = 1;
// Up and Down take the volume from 0 to 1 in this many steps.
inline constexpr unsigned VOLUME_STEPS = 10;

// Where a line of the table is offered.
enum Media : std::uint8_t {
    IN_WINDOW = 1,
    IN_PAGE = 2,
    EVERYWHERE = IN_WINDOW | IN_PAGE,
};

enum class Modifier : std::uint8_t { none, shift, alt };

struct KeyPress {
    const char* key;  // as KeyboardEvent.key names it, letters in lower case
    Modifier modifier;
    Action action;
};

// One line of the list of keys: the keys as written there, what they do,
// where, the presses behind it, and whether a key held down goes on
// acting (else it acts once per press).
struct KeyLine {
    const char* keys;     // "Left, Right"
    const char* meaning;  // "Back or on 5 s (with Shift 1 s)"
    Media media;
    std::span<const KeyPress> presses;
    bool repeats;
};

std::span<const KeyLine> key_lines();

// The action of a press of `key` (named as in KeyPress, a letter in either
// case) with the modifiers held, offered in `media`; none for a key of no
// action. Control and the system's own modifier take every key away; with
// Alt only the presses with Alt count; with Shift a press with Shift comes
// first, then the same key's plain one (a capital, '?').
std::optional<Action> action_for_key(std::string_view key, bool shift, bool alt, bool control,
                                     Media media = EVERYWHERE);

// Whether a key held down repeats `action`.
bool repeats(Action action);

// The action's name in the page's script: "pause", "next_order".
const char* action_name(Action action);

// The list as the README's table of keys: a header, then one row per line,
// each row "| keys | meaning |", the medium named where it is one only.
std::string key_table_markdown();
// The lines offered in `media`, each keys and meaning.
std::vector<std::pair<std::string, std::string>> key_list(Media media);
// The lines offered in `media` as a list over the picture, in the sync
// view's font: 0x00RRGGBB pixels of `size`.
std::vector<std::uint32_t> render_key_list(Media media, Size& size);
// The whole table for the page's script, as JSON: the jumps' seconds
// (jump_seconds, fine_jump_seconds), the volume's steps (volume_steps), and
// lines of {keys, meaning, media, repeats, presses: [{key, modifier,
// action}]}.
std::string key_table_json();

}  // namespace app
