/*
 * Holds one constant table of key lines and answers from it both the lookup of a press and the
 * lists of keys as pixels, Markdown and JSON. Each line points to an array of presses, so one line
 * can bind several keys to several actions. action_for_key() goes from a press to its action,
 * repeats() from an action back to its line. The lists walk the same table, so a line changed
 * there changes in lookup and lists alike. The functions keep no state between calls.
 */
#include "app/frontend/keys.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "app/view/hud.h"
#include "app/view/scaler.h"

namespace app {

namespace {

using enum Action;
using M = Modifier;

constexpr KeyPress PAUSE[] = {{" ", M::none, pause}};
constexpr KeyPress JUMPS[] = {{"ArrowLeft", M::none, back},
                              {"ArrowRight", M::none, on},
                              {"ArrowLeft", M::shift, back_fine},
                              {"ArrowRight", M::shift, on_fine}};
constexpr KeyPress ENDS[] = {{"Home", M::none, to_start}, {"End", M::none, to_end}};
constexpr KeyPress ORDERS[] = {{"PageUp", M::none, previous_order}, {"PageDown", M::none, next_order}};
constexpr KeyPress STEPS[] = {{",", M::none, step_back}, {".", M::none, step_on}};
constexpr KeyPress VOLUME[] = {{"ArrowUp", M::none, louder}, {"ArrowDown", M::none, softer}};
constexpr KeyPress MUTE[] = {{"m", M::none, mute}};
// Enter without Alt finds no action, since only an exact modifier or a plain binding under Shift
// counts.
constexpr KeyPress FULL_SCREEN[] = {{"f", M::none, full_screen}, {"Enter", M::alt, full_screen}};
constexpr KeyPress SHARP[] = {{"s", M::none, sharp}};
constexpr KeyPress SYNC_VIEW[] = {{"h", M::none, sync_view}};
// Bound without a modifier although many layouts need Shift to type it: action_for_key() falls
// back to the plain press.
constexpr KeyPress KEYS[] = {{"?", M::none, keys}};
constexpr KeyPress SWITCH_OFF[] = {{"Escape", M::none, switch_off}};

// The presses are spans over the arrays above, which live as long as the program. The last field
// holds for the whole line, so presses that differ in repeating need lines of their own.
constexpr std::array LINES = {
    KeyLine{"Space", "Pause and go on", EVERYWHERE, PAUSE, false},
    KeyLine{"Left, Right", "Back or on 5 s (with Shift 1 s)", EVERYWHERE, JUMPS, true},
    KeyLine{"Home, End", "Back to the start, on to the end", EVERYWHERE, ENDS, false},
    KeyLine{"PageUp, PageDown", "The song's previous or next order, from its beginning", EVERYWHERE, ORDERS, true},
    KeyLine{", and .", "While paused, a frame back or on", EVERYWHERE, STEPS, true},
    KeyLine{"Up, Down", "Louder, softer", EVERYWHERE, VOLUME, true},
    KeyLine{"M", "Mute", EVERYWHERE, MUTE, false},
    KeyLine{"F, Alt+Enter, double-click", "Full screen", EVERYWHERE, FULL_SCREEN, false},
    KeyLine{"S", "Sharp: whole-number scaling", EVERYWHERE, SHARP, false},
    KeyLine{"H", "The sync view beside the picture: the song's place, the channels, the demo's events", EVERYWHERE,
            SYNC_VIEW, false},
    KeyLine{"?", "The list of keys", EVERYWHERE, KEYS, false},
    KeyLine{"Escape", "Switch the machine off (the page leaves full screen first)", EVERYWHERE, SWITCH_OFF, false},
};

// Indexed by the action's value, so the names must stand in the order of the enum; the assertion
// below compares only the count.
constexpr std::array NAMES = {
    "pause",          "back",       "on",        "back_fine", "on_fine",    "to_start", "to_end",
    "previous_order", "next_order", "step_back", "step_on",   "louder",     "softer",   "mute",
    "full_screen",    "sharp",      "sync_view", "keys",      "switch_off",
};
// Relies on switch_off staying the last action: its value 18 plus one gives the 19 names.
static_assert(NAMES.size() == static_cast<std::size_t>(switch_off) + 1, "a name for every action");

// A single character is lowered before comparing, so "M" matches "m" and the bound letter must be
// in lower case. Longer names such as "Enter" must match exactly.
bool same_key(std::string_view pressed, const char* bound)
{
    const std::string_view b(bound);
    if (pressed.size() == 1 && b.size() == 1) {
        // The cast keeps a char above 127 from reaching std::tolower as a negative value, which it
        // does not accept.
        return std::tolower(static_cast<unsigned char>(pressed[0])) == static_cast<unsigned char>(b[0]);
    }
    return pressed == b;
}

const char* media_name(Media media) { return media == IN_WINDOW ? "window" : media == IN_PAGE ? "page" : "both"; }

const char* modifier_name(Modifier modifier)
{
    return modifier == M::shift ? "shift" : modifier == M::alt ? "alt" : "none";
}

// A string as a JSON string.
std::string quoted(std::string_view text)
{
    // Escapes quotes and backslashes only, so the table's texts must hold no control characters.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::span<const KeyLine> key_lines() { return LINES; }

std::optional<Action> action_for_key(std::string_view key, bool shift, bool alt, bool control, Media media)
{
    if (control) {
        return std::nullopt;
    }
    // Alt wins over Shift: Alt+Shift+Enter still finds full_screen.
    const Modifier wanted = alt ? M::alt : shift ? M::shift : M::none;
    std::optional<Action> plain;
    for (const KeyLine& line : LINES) {
        // The media are bits: a line for EVERYWHERE (3) passes for IN_WINDOW (1) as well as
        // IN_PAGE (2).
        if ((line.media & media) == 0) {
            continue;
        }
        for (const KeyPress& press : line.presses) {
            if (!same_key(key, press.key)) {
                continue;
            }
            if (press.modifier == wanted) {
                return press.action;
            }
            // Only remembered, because the press with Shift may come later in the table:
            // Shift+ArrowLeft meets `back` first, then returns `back_fine`. Shift+M finds no such
            // press and ends with `mute`.
            if (wanted == M::shift && press.modifier == M::none) {
                plain = press.action;
            }
        }
    }
    return plain;
}

const char* action_name(Action action) { return NAMES[static_cast<std::size_t>(action)]; }

// The first line that holds the action decides, so an action bound in two lines would take the
// earlier one's flag. An action in no line does not repeat.
bool repeats(Action action)
{
    for (const KeyLine& line : LINES) {
        for (const KeyPress& press : line.presses) {
            if (press.action == action) {
                return line.repeats;
            }
        }
    }
    return false;
}

std::vector<std::pair<std::string, std::string>> key_list(Media media)
{
    std::vector<std::pair<std::string, std::string>> list;
    for (const KeyLine& line : LINES) {
        if ((line.media & media) != 0) {
            list.emplace_back(line.keys, line.meaning);
        }
    }
    return list;
}

// Works in two passes: the first draws each line by itself and adds up the size, the second copies
// the drawn lines into one image, one below the other.
std::vector<std::uint32_t> render_key_list(Media media, Size& size)
{
    const std::vector<std::pair<std::string, std::string>> list = key_list(media);
    // Both widths count bytes, so a character of several bytes in the table would put the padding
    // out.
    std::size_t column = 0;
    std::size_t widest = 0;
    for (const auto& [keys, meaning] : list) {
        column = std::max(column, keys.size());
        widest = std::max(widest, meaning.size());
    }
    std::vector<std::vector<std::uint32_t>> rows;
    std::vector<Size> sizes;
    // Cleared first because the loop adds to it, whatever the caller passed in.
    size = Size{0, 0};
    for (const auto& [keys, meaning] : list) {
        Size line;
        // Every line as long as the longest, so that the bands line up.
        const std::string text =
            keys + std::string(column + 2 - keys.size(), ' ') + meaning + std::string(widest - meaning.size(), ' ');
        rows.push_back(render_notice(text, line, false));
        sizes.push_back(line);
        size.width = std::max(size.width, line.width);
        size.height += line.height;
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.width) * size.height, 0);
    int top = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (int y = 0; y < sizes[i].height; ++y) {
            // Rows lie line.width apart in the source but size.width apart in the target; a
            // narrower line would leave zeros at its right.
            const auto from = rows[i].begin() + static_cast<std::ptrdiff_t>(y) * sizes[i].width;
            std::copy(from, from + sizes[i].width, pixels.begin() + static_cast<std::ptrdiff_t>(top + y) * size.width);
        }
        top += sizes[i].height;
    }
    return pixels;
}

std::string key_table_markdown()
{
    std::string table = "| key | what it does |\n|---|---|\n";
    for (const KeyLine& line : LINES) {
        std::string keys = line.keys;
        // Found by its exact text, so rewording that line in the table means changing it here too,
        // or the two signs lose their code marks.
        if (keys == ", and .") {
            keys = "`,` and `.`";
        }
        table += "| " + keys + " | " + line.meaning +
                 (line.media == EVERYWHERE ? "" : std::string(" (") + media_name(line.media) + " only)") + " |\n";
    }
    return table;
}

std::string key_table_json()
{
    std::string json = "{\"jump_seconds\":" + std::to_string(JUMP_SECONDS) +
                       ",\"fine_jump_seconds\":" + std::to_string(FINE_JUMP_SECONDS) +
                       ",\"volume_steps\":" + std::to_string(VOLUME_STEPS) + ",\"lines\":[";
    // The length before the first line: a comma is added only once the text has grown past it, so
    // the first line gets none.
    const std::size_t opened = json.size();
    for (const KeyLine& line : LINES) {
        json += json.size() > opened ? "," : "";
        json += "{\"keys\":" + quoted(line.keys) + ",\"meaning\":" + quoted(line.meaning) +
                ",\"media\":" + quoted(media_name(line.media)) + ",\"repeats\":" + (line.repeats ? "true" : "false") +
                ",\"presses\":[";
        bool first = true;
        for (const KeyPress& press : line.presses) {
            json += first ? "" : ",";
            first = false;
            json += "{\"key\":" + quoted(press.key) + ",\"modifier\":" + quoted(modifier_name(press.modifier)) +
                    ",\"action\":" + quoted(action_name(press.action)) + "}";
        }
        json += "]}";
    }
    return json + "]}";
}

}  // namespace app
