// The score of the demo's song, written the way a tracker musician reads a
// pattern: one line of steps per channel and bar.
//
// Four channels: 0 drums (its volume is also the picture's brightness),
// 1 bass, 2 pad or chord stabs, 3 arpeggio or lead (and the picture's beat
// events). A minor, speed 2 at tempo 125: 25 rows a second; a pattern is
// one bar of 4/4, a sixteenth is 4 rows, so the groove runs at 93.75 BPM.
//
// Step lines. A line holds 16, 32 or 64 steps for the bar (sixteenths,
// thirty-seconds or single rows); "|" only marks the beats. A step is:
//   .            nothing
//   ^            note cut
//   A-2, C#3     a note (S3M octaves: C-4 is middle C), with the line's instrument
//   then, in any order: vNN volume 0..64, @NN another instrument,
//   :Dxx / :Exx / :Axx a command with its information in hex.
// On the drum line a single letter is a hit (see DRUM_KIT), "0" sets volume 0.
#include "song.h"

#include "instruments.h"
#include "s3m_writer.h"

#include "control/events.h"

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gen {

namespace {

// Drum hits: instrument, note, volume. The drum channel's volumes are the
// picture's brightness, so they keep to 0, 3, 12, 16 and 64.
struct Hit {
    uint8_t instrument;
    uint8_t volume;
};
const std::map<char, Hit> DRUM_KIT = {
    {'K', {KICK, 64}},        // kick
    {'k', {KICK, 16}},        // soft kick
    {'S', {SNARE, 64}},       // snare
    {'s', {SNARE, 12}},       // soft snare
    {'g', {SNARE, 3}},        // ghost note
    {'C', {CLAP, 64}},        // clap
    {'h', {CLOSED_HAT, 12}},  // closed hat
    {'H', {CLOSED_HAT, 16}},  // accented hat
    {'o', {OPEN_HAT, 16}},    // open hat
    {'x', {SHAKER, 12}},      // shaker
    {'X', {SHAKER, 16}},      // accented shaker
    {'b', {BLOCK, 12}},       // wood block
    {'t', {LOW_TOM, 64}},     // low tom
    {'T', {HIGH_TOM, 64}},    // high tom
};

enum Channel : uint8_t { DRUMS = 0, BASS_CH = 1, PAD_CH = 2, LEAD_CH = 3 };

struct Line {
    Channel channel;
    uint8_t instrument;  // for notes without @; 0 on the drum line
    std::string_view steps;
};

struct Bar {
    uint8_t number;  // pattern number
    std::string_view name;
    bool beats;  // channel 3 carries the picture's beat events
    std::vector<Line> lines;
};

// ---------------------------------------------------------------------------
// The score.
// ---------------------------------------------------------------------------

const std::vector<Bar>& score()
{
    static const std::vector<Bar> bars = {
        {1,
         "intro: Am, the groove alone",
         true,
         {
             {DRUMS, 0, "K . h . h . 0 . | S . h . h . g . | K . h . K . h 0 | S . h . H . h ."},
             {BASS_CH, BASS, "A-1:A02 . . . | . . . . | A-1 . . A-2 | . . G-1 ."},
             {PAD_CH, PAD, "A-3v36 . . . | . . . . | . . . . | . . . ."},
             {LEAD_CH, PLUCK, "E-5 . . A-4 | . . C-5 . | . E-5 . . | A-5 . . ."},
         }},
        {2,
         "build: F, G",
         true,
         {
             {DRUMS, 0, "K . h . H . K . | S . h . g . h . | K . h . H . K . | S . s . S s S S"},
             {BASS_CH, BASS, "F-1 . F-2 F-1 | . F-1 F-2 . | G-1 . G-2 G-1 | . G-1 B-1 D-2"},
             {PAD_CH, PAD, "F-3v36 . . . | . . . . | G-3v36 . . . | . . . ."},
             {LEAD_CH, PLUCK, "F-4 A-4 C-5 A-4 | F-5 C-5 A-4 C-5 | G-4 B-4 D-5 B-4 | G-5 D-5 B-4 D-5"},
         }},
        {3,
         "bridge: Dm7, Em7, half time",
         true,
         {
             {DRUMS, 0, "K . x . h . x . | x . h . x . X . | S . x . h . x . | x . h . K . X ."},
             {BASS_CH, BASS, "D-1 . . D-2 | . . D-1 . | E-1 . . E-2 | . . E-1 ."},
             {PAD_CH, STAB, ". . D-3 . | . . D-3 . | . . E-3 . | . E-3 . E-3"},
             {LEAD_CH, LEAD, "F-5 . . . | . . E-5 D-5 | E-5 . . . | . . B-4 ."},
         }},
        {4,
         "groove: Am, F, G",
         true,
         {
             {DRUMS, 0, "K . h 0 H . K . | S . h 0 g . h . | h . K . K . h 0 | S . h . g h H ."},
             {BASS_CH, BASS, "A-1 . A-2 A-1 | . A-1 G-2 A-2 | F-1 . F-2 F-1 | G-1 G-2 . G-1"},
             {PAD_CH, PAD, "A-3v36 . . . | . . . . | F-3v36 . . . | G-3v36 . . ."},
             {LEAD_CH, PLUCK, "A-4 C-5 E-5 A-5 | C-5 E-5 A-4 E-5 | F-4 A-4 C-5 F-5 | G-4 B-4 D-5 G-5"},
         }},
        {9,
         "climax: F, G, Am, with a tom fill",
         true,
         {
             {DRUMS, 0, "K . h . H . K . | S . h . g . h h | K . h . K . h . | S . T . T . t t"},
             {BASS_CH, BASS, "F-1 . F-2 F-1 | G-1 . G-2 G-1 | A-1 . A-2 A-1 | A-1 A-2 . E-2"},
             {BASS_CH, 0, ". . . . | . . . . | . . . . | . . . . | . . . . | . . . . | . . . . | . . :E10 :E10"},
             {PAD_CH, PAD, "F-3v36 . . . | G-3v36 . . . | A-3v36 . . . | . . . ."},
             {LEAD_CH, LEAD, "A-5 . . C-6 | B-5 . . G-5 | A-5 . . . | E-5 . G-5 ."},
         }},
        {12,
         "text page: the typing ticks, the pad alone",
         false,
         {
             {BASS_CH, BASS, "A-1v40 . . . | . . . . | E-1v40 . . . | . . . ."},
             {PAD_CH, PAD, "A-3v28 . . . | . . . . | . . . . | . . . ."},
             {PAD_CH, 0,
              ". . . . | . . . . | . . . . | . . . . | :D01 :D01 :D01 :D01 | :D01 :D01 :D01 :D01 |"
              " :D01 :D01 :D01 :D01 | :D01 :D01 :D01 :D01"},
             {LEAD_CH, PLUCK, "^ . . . | E-5v24 . . . | . . C-5v20 . | . . . ."},
         }},
    };
    return bars;
}

// ---------------------------------------------------------------------------
// The picture's events, placed by rule rather than by ear.
// ---------------------------------------------------------------------------

// Music bars: channel 3 sends EV_BEAT on every eighth note (8 rows), with
// EV_NEXT_TEXTURE on the bar's first row.
void add_beats(Pattern& p)
{
    for (int row = 0; row < ROWS; row += 8) {
        Cell& c = p[row][LEAD_CH];
        if (c.command != CMD_NONE) {
            throw std::logic_error("a beat event meets another command");
        }
        c.command = CMD_X;
        c.info = row == 0 ? EV_BEAT | EV_NEXT_TEXTURE : EV_BEAT;
    }
}

// The text bar: EV_PAGE on row 0, EV_GLYPH on 27 rows (every even row from
// 2 to 62 except 12, 16, 28 and 32, where the typing pauses for breath),
// EV_RESUME on row 63. Each glyph ticks on channel 0 at volume 16 and the
// volume drops to 0 on the next row; the two glyphs after a pause (rows 14
// and 30) tick at volume 3. So the picture glows dimly with the typing.
void add_typing(Pattern& p)
{
    static constexpr uint8_t TICK_NOTES[3] = {0x59, 0x50, 0x54};  // A-5, C-5, E-5
    auto set = [](Cell& c, int16_t volume, uint8_t command, uint8_t info) {
        if (c.volume >= 0 || c.command != CMD_NONE || c.note != NO_NOTE) {
            throw std::logic_error("a typing event meets another entry");
        }
        c.volume = volume;
        c.command = command;
        c.info = info;
    };
    set(p[0][DRUMS], 0, CMD_X, EV_PAGE);
    int glyph = 0;
    for (int row = 2; row <= 62; row += 2) {
        if (row == 12 || row == 16 || row == 28 || row == 32) {
            continue;
        }
        const bool soft = row == 14 || row == 30;
        set(p[row][DRUMS], soft ? 3 : 16, CMD_X, EV_GLYPH);
        p[row][DRUMS].note = TICK_NOTES[glyph % 3];
        p[row][DRUMS].instrument = TICK;
        if (!soft && row != 62) {
            set(p[row + 1][DRUMS], 0, CMD_NONE, 0);
        }
        ++glyph;
    }
    set(p[63][DRUMS], 0, CMD_X, EV_RESUME);
    if (glyph != 27) {
        throw std::logic_error("the text bar must send 27 glyph events");
    }
}

// ---------------------------------------------------------------------------
// Reading the step lines.
// ---------------------------------------------------------------------------

uint8_t parse_note(std::string_view t)
{
    static constexpr int SEMITONE[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (t.size() < 3 || t[0] < 'A' || t[0] > 'G' || (t[1] != '-' && t[1] != '#') || t[2] < '0' || t[2] > '9') {
        throw std::logic_error("bad note in the score: " + std::string(t));
    }
    int semitone = SEMITONE[t[0] - 'A'] + (t[1] == '#' ? 1 : 0);
    int octave = t[2] - '0';
    if (semitone == 12) {
        semitone = 0;
        ++octave;
    }
    return static_cast<uint8_t>(octave << 4 | semitone);
}

int hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    throw std::logic_error(std::string("bad hex digit in the score: ") + c);
}

void merge(Cell& into, const Cell& from)
{
    if ((from.note != NO_NOTE && into.note != NO_NOTE) || (from.volume >= 0 && into.volume >= 0) ||
        (from.command != CMD_NONE && into.command != CMD_NONE)) {
        throw std::logic_error("two score lines write the same cell");
    }
    if (from.note != NO_NOTE) {
        into.note = from.note;
        into.instrument = from.instrument;
    }
    if (from.volume >= 0)
        into.volume = from.volume;
    if (from.command != CMD_NONE) {
        into.command = from.command;
        into.info = from.info;
    }
}

Cell parse_step(std::string_view t, const Line& line)
{
    Cell c;
    if (t == ".") {
        return c;
    }
    if (t == "^") {
        c.note = NOTE_CUT;
        return c;
    }
    if (line.channel == DRUMS && t.size() == 1) {
        if (t[0] == '0') {
            c.volume = 0;
            return c;
        }
        const auto hit = DRUM_KIT.find(t[0]);
        if (hit == DRUM_KIT.end()) {
            throw std::logic_error("unknown drum: " + std::string(t));
        }
        c.note = 0x40;  // C-4: the drums play as drawn
        c.instrument = hit->second.instrument;
        c.volume = hit->second.volume;
        return c;
    }
    size_t i = 0;
    if (t[0] >= 'A' && t[0] <= 'G') {
        c.note = parse_note(t.substr(0, 3));
        c.instrument = line.instrument;
        i = 3;
    }
    while (i < t.size()) {
        const char kind = t[i++];
        if (kind == 'v' || kind == '@') {
            int value = 0;
            while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
                value = value * 10 + (t[i++] - '0');
            }
            if (kind == 'v') {
                c.volume = static_cast<int16_t>(value);
            } else {
                c.instrument = static_cast<uint8_t>(value);
            }
        } else if (kind == ':' && i + 3 <= t.size()) {
            c.command = static_cast<uint8_t>(t[i] - 'A' + 1);
            c.info = static_cast<uint8_t>(hex(t[i + 1]) << 4 | hex(t[i + 2]));
            i += 3;
        } else {
            throw std::logic_error("bad step in the score: " + std::string(t));
        }
    }
    return c;
}

void place_line(Pattern& p, const Line& line)
{
    std::vector<std::string_view> steps;
    size_t i = 0;
    while (i < line.steps.size()) {
        while (i < line.steps.size() && line.steps[i] == ' ')
            ++i;
        size_t j = i;
        while (j < line.steps.size() && line.steps[j] != ' ')
            ++j;
        if (j > i && line.steps.substr(i, j - i) != "|") {
            steps.push_back(line.steps.substr(i, j - i));
        }
        i = j;
    }
    if (steps.size() != 16 && steps.size() != 32 && steps.size() != 64) {
        throw std::logic_error("a score line needs 16, 32 or 64 steps, not " + std::to_string(steps.size()));
    }
    const size_t rows_per_step = ROWS / steps.size();
    for (size_t s = 0; s < steps.size(); ++s) {
        merge(p[s * rows_per_step][line.channel], parse_step(steps[s], line));
    }
}

}  // namespace

std::vector<uint8_t> make_song()
{
    ModuleFile m;
    // The order list: four blocks of music, each followed by a text page.
    m.orders = {1, 1, 12, 1, 2, 4, 4, 4, 4, 12, 1, 2, 3, 3, 9, 9, 12, 1, 2, 4, 4, 4, 4, 12, 0xFF, 0xFF};
    m.instruments = make_instruments();
    m.patterns.assign(13, std::nullopt);
    m.pattern_paragraphs.assign(13, 0);
    // Where the memory plan puts each pattern's data (file offset / 16).
    const std::map<uint8_t, uint16_t> paragraphs = {{1, 0x6D}, {2, 0x8A}, {3, 0xAA}, {4, 0xC5}, {9, 0xEC}, {12, 0x111}};
    for (const Bar& bar : score()) {
        Pattern p{};
        for (const Line& line : bar.lines) {
            place_line(p, line);
        }
        if (bar.beats) {
            add_beats(p);
        } else {
            add_typing(p);
        }
        m.patterns[bar.number] = p;
        m.pattern_paragraphs[bar.number] = paragraphs.at(bar.number);
    }
    m.speed = 2;
    m.tempo = 125;
    m.channel_settings.fill(255);
    // Channel 0 left, 1 and 2 a little right of centre, 3 left of centre;
    // the default pans say the same to players that read them.
    static constexpr uint8_t SETTINGS[4] = {0, 9, 10, 3};
    for (int ch = 0; ch < 4; ++ch) {
        m.channel_settings[ch] = SETTINGS[ch];
        m.channel_pans[ch] = SETTINGS[ch];
    }
    m.file_size = 53522;
    return write_s3m(m);
}

}  // namespace gen
