/*
 * Turns a HudState into the sync view's panel, as text lines or as 0x00RRGGBB pixels, and fits
 * that panel beside the demo's picture. hud_lines words the state, and render_hud paints those
 * lines on a Canvas of fixed size, then adds the volume bars, the event strip with its time axis,
 * and the palette. The layout constants are chained from top to bottom, so text, strip and palette
 * move together when a line is added. Scaling comes last and takes the nearest pixel;
 * compose_with_hud runs the whole path for one RGB frame, while render_notice uses the same font
 * and canvas for a one-line message.
 */
#include "app/view/hud.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace app {

namespace {

// A bitmap font of our own, 5 x 7 in cells of 6 x 8: each row's bits from
// the left, 10h being the leftmost pixel.
struct Glyph {
    char c;
    std::uint8_t rows[7];
};

// Lower case has no entries, so lookups fold it to upper case first. The '?' entry must stay:
// Canvas::text_at falls back to it and reads its rows without a further check.
const Glyph FONT[] = {
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'$', {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}}, {'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}}, {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}}, {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}}, {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}}, {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}}, {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}}, {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}}, {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}}, {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}}, {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}}, {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
};

// A cell is one pixel wider and higher than a glyph, which keeps neighbouring letters and lines
// apart.
constexpr int CELL_W = 6;
constexpr int CELL_H = 8;
constexpr int MARGIN = 4;

constexpr std::uint32_t BACKGROUND = 0x101018;
constexpr std::uint32_t TEXT = 0xD8D8D8;
constexpr std::uint32_t HEADING = 0xF0C040;
constexpr std::uint32_t BAR = 0x40C060;
constexpr std::uint32_t BAR_BACK = 0x303040;
constexpr std::uint32_t AHEAD_BACK = 0x1C1C28;  // the strip's part not yet played
constexpr std::uint32_t NOW_LINE = 0x808090;
constexpr std::uint32_t NOTICE_BACKGROUND = 0x801010;
constexpr std::uint32_t NEWS_BACKGROUND = 0x106020;
// One colour per event bit, lowest first.
constexpr std::uint32_t EVENT_COLOURS[8] = {0xFF6060, 0x60A0FF, 0xFFFFFF, 0xFFC040,
                                            0x60FF90, 0xC080FF, 0xC080FF, 0xC080FF};

// Lines of the panel, from the top.
enum : int {
    // Each value is both an index into the vector from hud_lines and a text row on the panel. The
    // channel and event blocks reserve their full number of rows, and LINES must stay last because
    // it is the count.
    LINE_TIME = 0,
    LINE_REFRESH,
    LINE_ORDER,
    LINE_ROW,
    LINE_ZOOM,
    LINE_ORIGIN,
    LINE_TEXTURE,
    LINE_BRIGHTNESS,
    LINE_CHANNEL_HEAD,
    LINE_CHANNELS,
    LINE_TEXT_HEAD = LINE_CHANNELS + HUD_CHANNELS,
    LINE_TEXT,
    LINE_TEXT_BYTE,
    LINE_EVENT_HEAD,
    LINE_EVENTS,
    LINE_STRIP_HEAD = LINE_EVENTS + static_cast<int>(HUD_LOG),
    LINE_LEGEND,
    LINES,
};
// The strip starts right below the last text line, so a new line above pushes it and the palette
// down.
constexpr int STRIP_Y = MARGIN + LINES * CELL_H;
constexpr int STRIP_ROW_H = 4;
constexpr int STRIP_ROWS = EVENT_COUNT;  // the events the demo acts on
// The strip's time axis: a mark each second, its label below.
constexpr int AXIS_Y = STRIP_Y + STRIP_ROWS * STRIP_ROW_H;
constexpr int AXIS_LABEL_Y = AXIS_Y + 3;
constexpr int PALETTE_Y = AXIS_LABEL_Y + CELL_H + 1;
// The strip's width, and where now is on it: the past on the left, what
// is to come on the right, at the same scale.
constexpr int STRIP_W = HUD_W - 2 * MARGIN;
// With 4 s behind and 1 s ahead, now falls at four fifths of the strip's width. The multiplication
// comes first because the ratio alone would be 0 in whole numbers.
constexpr int NOW_X = MARGIN + static_cast<int>(STRIP_W * HUD_STRIP_PS / (HUD_STRIP_PS + HUD_AHEAD_PS));
constexpr int SWATCH_W = (HUD_W - 2 * MARGIN) / 16;
// The swatches share whatever height the text, strip and axis leave, rounded down.
constexpr int SWATCH_H = (HUD_H - PALETTE_Y - MARGIN) / 16;
// The channel lines' volume bar, after "CC NOTE INS VOL ".
constexpr int BAR_X = MARGIN + 16 * CELL_W;
constexpr int BAR_W = HUD_W - MARGIN - BAR_X;
// Adding lines makes the swatches lower; this stops the build before they drop under 3 pixels, one
// of which is the gap between them.
static_assert(PALETTE_Y + 16 * SWATCH_H <= HUD_H && SWATCH_H >= 3, "the palette fits the panel");

// Returns null for a character the font lacks, lower case included, so callers fold the case and
// handle null.
const Glyph* glyph(char c)
{
    for (const Glyph& g : FONT) {
        if (g.c == c) {
            return &g;
        }
    }
    return nullptr;
}

// A pixel buffer stored row by row from the top left. Text and shapes alike are drawn through
// fill, so its clipping covers them all, and later drawing replaces what lies beneath.
class Canvas {
public:
    Canvas(int width, int height, std::uint32_t background)
        : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, background)
    {}

    void fill(int x, int y, int w, int h, std::uint32_t colour)
    {
        // Clipping both ends to the canvas drops whatever lies outside, so callers may pass a
        // rectangle that is partly or wholly off it.
        for (int j = std::max(0, y); j < std::min(height_, y + h); ++j) {
            for (int i = std::max(0, x); i < std::min(width_, x + w); ++i) {
                pixels_[static_cast<std::size_t>(j) * width_ + i] = colour;
            }
        }
    }

    // Text on line `line`; characters the font lacks show as '?'.
    void text(int line, const std::string& s, std::uint32_t colour)
    {
        text_at(MARGIN, MARGIN + line * CELL_H, s, colour);
    }

    // Text with its first cell's top left at (x, y).
    void text_at(int x, int y, const std::string& s, std::uint32_t colour)
    {
        for (char c : s) {
            const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            const Glyph* g = glyph(upper);
            if (g == nullptr) {
                g = glyph('?');
            }
            for (int row = 0; row < 7; ++row) {
                for (int col = 0; col < 5; ++col) {
                    if (g->rows[row] & (0x10 >> col)) {
                        fill(x + col, y + row, 1, 1, colour);
                    }
                }
            }
            x += CELL_W;
        }
    }

    std::vector<std::uint32_t>& pixels() { return pixels_; }

private:
    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
};

// The attribute lets the compiler check the arguments against the pattern: parameter 1 is the
// pattern, and the values start at parameter 2.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* pattern, ...)
{
    char text[96];
    va_list args;
    va_start(args, pattern);
    // Longer text is cut at 95 characters and still ends in a zero, so a long event line loses its
    // tail instead of overrunning the buffer.
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::string seconds(machine::Picoseconds ps)
{
    // The remainder divided by 10^9 gives milliseconds, cut and not rounded: 1,234,567,890,123 ps
    // shows as "1.234".
    return format("%llu.%03llu", static_cast<unsigned long long>(ps / machine::PS_PER_SECOND),
                  static_cast<unsigned long long>(ps % machine::PS_PER_SECOND / 1'000'000'000));
}

std::string note_name(const HudChannel& c)
{
    static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    // The low nibble picks the name and the high nibble is the octave: 4Ah gives "A#4". Values 14
    // and 15 are shown as CUT and OFF, and 12 and 13 have no name, so they must be caught before
    // the table is read.
    const unsigned note = c.note & 0x0F;
    if (note == 14) {
        return "CUT";
    }
    if (note == 15) {
        return "OFF";
    }
    if (note > 11) {
        return "???";
    }
    return names[note] + std::to_string(c.note >> 4);
}

// Where the strip shows a moment `distance` before now, or after it when
// `ahead`: the past left of the now line, what is to come right of it.
int strip_x(machine::Picoseconds distance, bool ahead)
{
    // The product is taken in 128 bits, so no 64-bit distance can overflow it.
    const auto d = static_cast<unsigned __int128>(distance);
    if (!ahead) {
        // Marks are two pixels wide, so distance 0 lands at NOW_X - 2 and just touches the now
        // line; the full 4 s lands on MARGIN.
        return NOW_X - 2 - static_cast<int>(d * (NOW_X - 2 - MARGIN) / HUD_STRIP_PS);
    }
    // Distance 0 starts right after the now line, and the full second lands two pixels before the
    // strip's end, leaving room for the mark's width.
    return NOW_X + 1 + static_cast<int>(d * (MARGIN + STRIP_W - 2 - NOW_X - 1) / HUD_AHEAD_PS);
}

// Halves each colour part; the mask clears the bit that the shift carries into the part below.
// 0xFF6060 shifts to 0x7FB030 and becomes 0x7F3030.
std::uint32_t dimmed(std::uint32_t colour) { return colour >> 1 & 0x7F7F7F; }

// Joins the names with '+', lowest bit first: bits 05h read "beat+glyph".
std::string event_text(std::uint8_t bits)
{
    std::string text;
    for (const char* name : event_names(bits)) {
        if (!text.empty()) {
            text += '+';
        }
        text += name;
    }
    return text;
}

}  // namespace

// Leaves `rows` untouched when it returns false, so the caller must not read them then.
bool hud_glyph(char c, std::uint8_t rows[7])
{
    const Glyph* g = glyph(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    if (g != nullptr) {
        std::copy(g->rows, g->rows + 7, rows);
    }
    return g != nullptr;
}

std::vector<std::string> hud_lines(const HudState& s)
{
    // All lines start empty, so event rows without an event stay blank and the result has LINES
    // entries whatever the state.
    std::vector<std::string> lines(LINES);
    lines[LINE_TIME] = "TIME " + seconds(s.time) + " S";
    lines[LINE_REFRESH] = format("REFRESH %llu", static_cast<unsigned long long>(s.refresh));
    // Before the first row is played, s.row holds only its defaults, which would read as a real
    // order 0, row 0.
    if (s.music) {
        lines[LINE_ORDER] = format("ORDER %u  PATTERN %u", s.row.order, s.row.pattern);
        lines[LINE_ROW] = format("ROW %u  TICK %u/%u", s.row.row, s.tick, s.speed);
    } else {
        lines[LINE_ORDER] = "ORDER -  PATTERN -";
        lines[LINE_ROW] = "ROW -  TICK -";
    }
    const HudPicture& p = s.picture;
    lines[LINE_ZOOM] = format("ZOOM %u  STEP %+d  ANGLE %u", p.zoom, p.zoom_step, p.angle);
    lines[LINE_ORIGIN] = format("ORIGIN %u AT %u  PARITY %u", p.origin_index, p.origin, p.parity);
    lines[LINE_TEXTURE] = p.texture != HUD_NO_TEXTURE
                              ? format("TEXTURE %u  COUNT %u  FREEZE %u", p.texture, p.texture_counter, p.freeze)
                              : format("TEXTURE -  COUNT %u  FREEZE %u", p.texture_counter, p.freeze);
    lines[LINE_BRIGHTNESS] = format("BRIGHTNESS %u/64%s", p.brightness, p.flash ? "  FLASH" : "");
    lines[LINE_CHANNEL_HEAD] = "CH NOTE INS VOL";
    for (int c = 0; c < HUD_CHANNELS; ++c) {
        const HudChannel& ch = s.channels[c];
        // Both patterns put the volume in the same columns, and their 14 characters end before
        // BAR_X, which is 16 cells in.
        lines[LINE_CHANNELS + c] =
            ch.started ? format("%02d %-4s %02u  %2u", c, note_name(ch).c_str(), ch.instrument, ch.volume)
                       : format("%02d ---  --  %2u", c, ch.volume);
    }
    lines[LINE_TEXT_HEAD] = "TEXT";
    lines[LINE_TEXT] = format("PAGE %u  POS %u  X %u  Y %u", s.page, s.text_pos, s.text_x, s.text_y);
    // Bytes outside printable ASCII show as a blank, with the hex value telling them apart. A zero
    // byte passed to %c would end the string there and lose the hex.
    const char shown = s.text_byte >= 0x20 && s.text_byte < 0x7F ? static_cast<char>(s.text_byte) : ' ';
    lines[LINE_TEXT_BYTE] = format("BYTE '%c' %02XH", shown, s.text_byte);
    lines[LINE_EVENT_HEAD] = "EVENTS";
    // Keeps the newest HUD_LOG events, oldest of them on top. The test matters because the
    // subtraction is unsigned and would wrap for a shorter list.
    const std::size_t first = s.recent.size() > HUD_LOG ? s.recent.size() - HUD_LOG : 0;
    for (std::size_t i = first; i < s.recent.size(); ++i) {
        const SyncEvent& e = s.recent[i];
        lines[LINE_EVENTS + (i - first)] = format("%s %02u:%02u C%u %s%s", seconds(e.time).c_str(), e.order, e.row,
                                                  e.channel, event_text(e.bits).c_str(), e.taken ? "" : " (LOST)");
    }
    lines[LINE_STRIP_HEAD] =
        format("LAST %u S, NEXT %u S NOT YET PLAYED", static_cast<unsigned>(HUD_STRIP_PS / machine::PS_PER_SECOND),
               static_cast<unsigned>(HUD_AHEAD_PS / machine::PS_PER_SECOND));
    // This line serves readers of the plain text; render_hud skips it and draws the same names
    // itself, one colour each.
    for (const char* name : event_labels) {
        if (!lines[LINE_LEGEND].empty()) {
            lines[LINE_LEGEND] += ' ';
        }
        lines[LINE_LEGEND] += name;
    }
    return lines;
}

// Paints from back to front: grounds before bars and marks, and the now line over the marks. `dac`
// holds three bytes per colour, as the card's palette does.
std::vector<std::uint32_t> render_hud(const HudState& s, const std::array<std::uint8_t, 768>& dac)
{
    Canvas canvas(HUD_W, HUD_H, BACKGROUND);
    const std::vector<std::string> lines = hud_lines(s);
    // Stops before the legend, since a text line can have only one colour.
    for (int i = 0; i < LINE_LEGEND; ++i) {
        const bool heading =
            i == LINE_CHANNEL_HEAD || i == LINE_TEXT_HEAD || i == LINE_EVENT_HEAD || i == LINE_STRIP_HEAD;
        std::uint32_t colour = heading ? HEADING : TEXT;
        if (i >= LINE_EVENTS && i < LINE_EVENTS + static_cast<int>(HUD_LOG)) {
            // Must pick the same first event as hud_lines, or the colours would belong to other
            // lines.
            const std::size_t first = s.recent.size() > HUD_LOG ? s.recent.size() - HUD_LOG : 0;
            const std::size_t e = first + static_cast<std::size_t>(i - LINE_EVENTS);
            if (e < s.recent.size()) {
                int bit = 0;
                // An event with several bits takes the colour of its lowest: 06h takes bit 1's.
                // The stop at 7 keeps the index inside the table even when no bit is set.
                while (bit < 7 && !(s.recent[e].bits & (1u << bit))) {
                    ++bit;
                }
                colour = EVENT_COLOURS[bit];
            }
        }
        canvas.text(i, lines[i], colour);
    }
    for (int c = 0; c < HUD_CHANNELS; ++c) {
        // One pixel down centres the 5-pixel bar on the 7-pixel letters.
        const int y = MARGIN + (LINE_CHANNELS + c) * CELL_H + 1;
        canvas.fill(BAR_X, y, BAR_W, 5, BAR_BACK);
        // Volume 32 fills half the bar; the cap at 64 keeps a larger value from running past the
        // bar's ground.
        canvas.fill(BAR_X, y, BAR_W * std::min<int>(s.channels[c].volume, 64) / 64, 5, BAR);
    }
    // The legend: each event's name in its colour.
    int legend_x = MARGIN;
    for (int row = 0; row < STRIP_ROWS; ++row) {
        canvas.text_at(legend_x, MARGIN + LINE_LEGEND * CELL_H, event_labels[row], EVENT_COLOURS[row]);
        // Advances by the name and one blank cell, so "beat" moves the next name 30 pixels on, the
        // same spacing as the plain legend line.
        legend_x += (static_cast<int>(std::string(event_labels[row]).size()) + 1) * CELL_W;
    }
    // The strip: one row per event in the legend's order, time running left
    // to right; the past up to the now line, then the events of the rows to
    // come, dimmed on a darker ground.
    for (int row = 0; row < STRIP_ROWS; ++row) {
        const int y = STRIP_Y + row * STRIP_ROW_H;
        // The two grounds leave column NOW_X free for the now line, and their height leaves a
        // one-pixel gap between rows.
        canvas.fill(MARGIN, y, NOW_X - MARGIN, STRIP_ROW_H - 1, BAR_BACK);
        canvas.fill(NOW_X + 1, y, MARGIN + STRIP_W - NOW_X - 1, STRIP_ROW_H - 1, AHEAD_BACK);
    }
    // The side is chosen before subtracting, so the distance is never negative. An event with
    // several bits gets a mark at the same x in each of their rows.
    auto mark = [&](const SyncEvent& e, bool played) {
        const int x = e.time <= s.time ? strip_x(s.time - e.time, false) : strip_x(e.time - s.time, true);
        for (int row = 0; row < STRIP_ROWS; ++row) {
            if (e.bits & (1u << row)) {
                canvas.fill(x, STRIP_Y + row * STRIP_ROW_H, 2, STRIP_ROW_H - 1,
                            played ? EVENT_COLOURS[row] : dimmed(EVENT_COLOURS[row]));
            }
        }
    };
    for (const SyncEvent& e : s.recent) {
        // An event later than the frame's moment would otherwise land right of the now line in
        // full colour, as if already played.
        if (e.time <= s.time) {
            mark(e, true);
        }
    }
    for (const SyncEvent& e : s.coming) {
        mark(e, false);
    }
    // Two pixels longer than the rows, so that it runs on through the axis mark for second 0.
    canvas.fill(NOW_X, STRIP_Y, 1, STRIP_ROWS * STRIP_ROW_H + 2, NOW_LINE);
    // The axis: a mark and its label at every whole second from the now line.
    const auto past_seconds = static_cast<int>(HUD_STRIP_PS / machine::PS_PER_SECOND);
    const auto ahead_seconds = static_cast<int>(HUD_AHEAD_PS / machine::PS_PER_SECOND);
    for (int second = -past_seconds; second <= ahead_seconds; ++second) {
        // strip_x takes a distance and a side, so the sign is dropped here and passed on as
        // `second > 0`.
        const machine::Picoseconds span = machine::PS_PER_SECOND * static_cast<unsigned>(second < 0 ? -second : second);
        // Second 0 is set by hand, because strip_x keeps clear of the now line on both sides.
        const int x = second == 0 ? NOW_X : strip_x(span, second > 0);
        canvas.fill(x, AXIS_Y, 1, 2, NOW_LINE);
        std::string label = std::to_string(second);
        if (second > 0) {
            label.insert(label.begin(), '+');
        }
        // The last cell's blank column is left out so the label centres on its visible part: "-4"
        // is 2 * 6 - 1 = 11 pixels wide.
        const int width = static_cast<int>(label.size()) * CELL_W - 1;
        // Labels at the strip's ends would stick out over the margins when centred, so they are
        // pushed inwards.
        canvas.text_at(std::clamp(x - width / 2, MARGIN, HUD_W - MARGIN - width), AXIS_LABEL_Y, label, TEXT);
    }
    // The palette, 16 by 16 swatches, colour 0 at the top left.
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t rgb = std::uint32_t{dac_to_8bit(dac[i * 3])} << 16 |
                                  std::uint32_t{dac_to_8bit(dac[i * 3 + 1])} << 8 | dac_to_8bit(dac[i * 3 + 2]);
        // Colour 35 goes to column 3, row 2. Each swatch is drawn one pixel short both ways, which
        // leaves a background grid between them.
        canvas.fill(MARGIN + (i % 16) * SWATCH_W, PALETTE_Y + (i / 16) * SWATCH_H, SWATCH_W - 1, SWATCH_H - 1, rgb);
    }
    // pixels() returns a reference, so without the move the whole buffer would be copied just
    // before the canvas goes away.
    return std::move(canvas.pixels());
}

// Keeps the panel's proportions and rounds an odd width up to an even one: 301 becomes 302, 300
// stays.
int hud_width(int height) { return (height * HUD_W / HUD_H + 1) & ~1; }

HudLayout hud_layout(Size size)
{
    // The height is limited by the window's height or by its width, whichever is tighter. The
    // second term solves h * 4/3 + h * HUD_W / HUD_H = width for h, so that a 4:3 picture and the
    // panel fit side by side.
    const int h = std::min(size.height, size.width * 3 * HUD_H / (4 * HUD_H + 3 * HUD_W));
    const int w = h * 4 / 3;
    const int total = w + hud_width(h);
    // Picture and panel are centred as one block, the panel touching the picture's right edge.
    const Rect picture{std::max(0, (size.width - total) / 2), (size.height - h) / 2, w, h};
    return HudLayout{picture, Rect{picture.x + picture.width, picture.y, hud_width(h), h}};
}

void scale_hud(const std::vector<std::uint32_t>& pixels, int width, int height, std::uint32_t* out,
               std::ptrdiff_t stride)
{
    // The source size is fixed here, so `pixels` must be a full panel as render_hud returns it.
    scale_pixels(pixels.data(), Size{HUD_W, HUD_H}, width, height, out, stride);
}

// `stride` counts pixels, not bytes, and may exceed `width`; the rest of each output row is left
// alone. The source rows must be packed without gaps.
void scale_pixels(const std::uint32_t* pixels, Size source, int width, int height, std::uint32_t* out,
                  std::ptrdiff_t stride)
{
    for (int y = 0; y < height; ++y) {
        // Rounding down keeps the index in range: going from 100 rows to 250, the last row reads
        // 249 * 100 / 250 = 99.
        const std::uint32_t* row = &pixels[static_cast<std::size_t>(y * source.height / height) * source.width];
        for (int x = 0; x < width; ++x) {
            out[y * stride + x] = row[x * source.width / width];
        }
    }
}

std::vector<std::uint32_t> render_notice(const std::string& text, Size& size, bool fault)
{
    // `size` is an output that the caller needs to make sense of the pixels. Ten characters give 2
    // * 4 + 10 * 6 = 68 by 15; the 1 taken off is the cell's blank bottom row, so the margins
    // above and below are equal.
    size = Size{2 * MARGIN + static_cast<int>(text.size()) * CELL_W, CELL_H + 2 * MARGIN - 1};
    Canvas canvas(size.width, size.height, fault ? NOTICE_BACKGROUND : NEWS_BACKGROUND);
    canvas.text(0, text, TEXT);
    return std::move(canvas.pixels());
}

std::vector<std::uint8_t> compose_with_hud(const Picture& picture, const HudState& state, Size size)
{
    // The panel takes the frame's full height and the width that goes with it; the picture gets
    // the columns that remain, so the frame must be wider than the panel.
    const int panel = hud_width(size.height);
    const int left = size.width - panel;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size.width) * size.height * 3, 0);
    Scaler scaler(Size{left, size.height});
    // The stride is a whole output row in bytes, which leaves the panel's columns free at the
    // right of each picture row.
    scaler.to_rgb(picture, rgb.data(), static_cast<std::ptrdiff_t>(size.width) * 3);
    std::vector<std::uint32_t> scaled(static_cast<std::size_t>(panel) * size.height);
    // The palette swatches come from this very picture, so they match the colours shown beside
    // them.
    scale_hud(render_hud(state, picture.dac), panel, size.height, scaled.data(), panel);
    for (int y = 0; y < size.height; ++y) {
        // Starts after the picture's `left` pixels of the row, then splits each pixel into red,
        // green and blue bytes in that order.
        std::uint8_t* out = &rgb[(static_cast<std::size_t>(y) * size.width + left) * 3];
        for (int x = 0; x < panel; ++x) {
            const std::uint32_t p = scaled[static_cast<std::size_t>(y) * panel + x];
            out[x * 3] = static_cast<std::uint8_t>(p >> 16);
            out[x * 3 + 1] = static_cast<std::uint8_t>(p >> 8);
            out[x * 3 + 2] = static_cast<std::uint8_t>(p);
        }
    }
    return rgb;
}

}  // namespace app
