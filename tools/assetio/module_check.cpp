#include "module_check.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>

#include "control/demo.h"
#include "player/pattern_rows.h"

namespace assetio {

const char* const S3M_COMMAND_NAMES[27] = {
    "",
    "set speed",
    "jump to order",
    "pattern break",
    "volume slide",
    "portamento down",
    "portamento up",
    "tone portamento",
    "vibrato",
    "tremor",
    "arpeggio",
    "vibrato with volume slide",
    "tone portamento with volume slide",
    "channel volume",
    "channel volume slide",
    "sample offset",
    "panning slide",
    "retrigger",
    "tremolo",
    "special",
    "tempo",
    "fine vibrato",
    "global volume",
    "global volume slide",
    "panning",
    "panbrello",
    "MIDI macro",
};

const char* const S3M_SPECIAL_NAMES[16] = {
    "set filter",       "glissando control",  "set finetune",       "vibrato waveform",
    "tremolo waveform", "panbrello waveform", "fine pattern delay", "instrument control",
    "set panning",      "sound control",      "high sample offset", "pattern loop",
    "note cut",         "note delay",         "pattern delay",      "funk repeat",
};

namespace {

constexpr size_t HEADER_BYTES = 0x60;
constexpr size_t INSTRUMENT_BYTES = 80;
constexpr uint16_t EMPTY_PATTERN_LENGTH = 0x42;  // 2 length bytes + 64 row ends
constexpr uint32_t DRAM_BYTES = 1u << 20;
constexpr uint8_t END_MARK = 0xFF;
constexpr uint8_t SKIP_MARK = 0xFE;     // a tracker's "skip this order"; the player has no such mark
constexpr uint8_t PLAYED_TEMPO = 125;   // the fixed 50 Hz tick, as S3M tempo
constexpr uint8_t HEARD_CHANNELS = 16;  // the card plays 16 voices
constexpr uint8_t EVENT_BITS = EV_BEAT | EV_NEXT_TEXTURE | EV_GLYPH | EV_PAGE | EV_RESUME;
constexpr uint32_t SONG_ROW_LIMIT = 255u * 64u * 4u;

// Little-endian: the bytes 34h 12h give 1234h. Neither reader checks bounds, so the caller must
// know that the whole value lies inside the data.
uint16_t word_at(const uint8_t* data, size_t at) { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); }
uint32_t dword_at(const uint8_t* data, size_t at)
{
    // Each byte is widened before its shift: a top byte of 80h or more shifted by 24 as a plain
    // int would run into the sign bit.
    return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
           static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
}

template <typename... Args>
std::string format(const char* pattern, Args... args)
{
    char text[300];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// 123456 as "123,456".
std::string grouped(size_t value)
{
    const std::string digits = std::to_string(value);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text.push_back(',');
        }
        text.push_back(digits[i]);
    }
    return text;
}

// How a song written at `tempo` sounds at the demo's fixed tempo 125.
std::string tempo_change(unsigned tempo)
{
    const unsigned percent = (tempo > PLAYED_TEMPO ? tempo - PLAYED_TEMPO : PLAYED_TEMPO - tempo) * 100u;
    return format("%u%% %s than written", (percent + tempo / 2) / tempo, tempo > PLAYED_TEMPO ? "slower" : "faster");
}

// The header fields the checks need. They are filled in whatever the type, but are judged only for
// type 1.
struct Instrument {
    uint8_t type;
    uint32_t length, loop_begin, loop_end, c2spd;
    uint8_t volume, flags;
};

Instrument instrument_at(const uint8_t* data, size_t at)
{
    return {data[at],
            dword_at(data, at + 0x10),
            dword_at(data, at + 0x14),
            dword_at(data, at + 0x18),
            dword_at(data, at + 0x20),
            data[at + 0x1C],
            data[at + 0x1F]};
}

enum : uint8_t { FLAG_LOOP = 1, FLAG_STEREO = 2, FLAG_16BIT = 4 };

// The bytes a sample takes in the file: Length counts sample frames.
size_t stored_sample_bytes(const Instrument& ins)
{
    return size_t{ins.length} * ((ins.flags & FLAG_16BIT) ? 2 : 1) * ((ins.flags & FLAG_STEREO) ? 2 : 1);
}

// Lines of one list, each kind told once: its first line, then how many
// more of the same kind were seen (" (and N more)").
class Tally {
public:
    // Notes a line of kind `key`; `place` tells one occurrence from another
    // (the same place seen twice, as a song walk may, counts once).
    void add(const std::string& key, const std::string& place, const std::string& line)
    {
        auto it = std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) { return k.key == key; });
        if (it == kinds_.end()) {
            kinds_.push_back({key, line, {place}});
        } else {
            it->places.insert(place);
        }
    }
    void add(const std::string& key, const std::string& line) { add(key, line, line); }
    bool any() const { return !kinds_.empty(); }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const Kind& k : kinds_) {
            const size_t n = k.places.size();
            out.push_back(k.first + (n > 1 ? " (and " + std::to_string(n - 1) + " more)" : ""));
        }
        return out;
    }

private:
    struct Kind {
        std::string key;
        std::string first;
        std::set<std::string> places;
    };
    std::vector<Kind> kinds_;
};

// How a module is read: as the player reads it (16-bit offsets, the
// loader's limits, a pattern's stored length deciding whether it has rows),
// or, for a file too large for the demo, with the file's own offsets, as a
// tracker reads it, for its warnings only.
enum class View { player, file };

// A module being checked: its bytes, its layout and what was found.
struct Scan {
    const uint8_t* data;
    size_t size;
    View view;
    bool every;  // every fault, or the first only
    ModuleLayout layout;
    Tally faults;
    Tally warnings;
    bool stopped = false;  // the first fault was found and only it is wanted

    // Notes a fault; true when the checks stop here.
    bool fault(const std::string& key, const std::string& place, const std::string& line)
    {
        if (view == View::file) {
            return false;  // a module too large has its size as its one fault
        }
        faults.add(key, place, line);
        stopped = !every;
        return stopped;
    }
    bool fault(const std::string& line) { return fault(line, line, line); }
};

// The header, parapointers and instrument headers into `scan.layout`. A
// fault that leaves nothing further to read (the size, the counts, the
// tables) ends the checks; an instrument's or a pattern's lets the others be
// checked. False when the layout could not be read to its end.
bool read_layout(Scan& scan)
{
    const uint8_t* data = scan.data;
    const size_t size = scan.size;
    const bool wide = scan.view == View::file;
    ModuleLayout& layout = scan.layout;
    layout = ModuleLayout{};
    if (size > 0xFFFF && !wide) {
        scan.fault(format("%zu bytes; a module is at most 65,535 bytes", size));
        return false;
    }
    if (size < HEADER_BYTES) {
        scan.fault(format("%zu bytes is shorter than the 96-byte header", size));
        return false;
    }
    layout.ord_num = word_at(data, 0x20);
    layout.ins_num = word_at(data, 0x22);
    layout.pat_num = word_at(data, 0x24);
    if (layout.ord_num < 1 || layout.ord_num > 255) {
        scan.fault(format("OrdNum %u is outside 1..255", layout.ord_num));
        return false;
    }
    if (layout.ins_num < 1 || layout.ins_num > 99) {
        scan.fault(format("InsNum %u is outside 1..99", layout.ins_num));
        return false;
    }
    if (layout.pat_num < 1 || layout.pat_num > 255) {
        scan.fault(format("PatNum %u is outside 1..255", layout.pat_num));
        return false;
    }
    const size_t tables = HEADER_BYTES + layout.ord_num + 2u * layout.ins_num + 2u * layout.pat_num;
    if (tables > size) {
        scan.fault("the order list and parapointers run past the end of the file");
        return false;
    }
    layout.orders.assign(data + HEADER_BYTES, data + HEADER_BYTES + layout.ord_num);
    size_t at = HEADER_BYTES + layout.ord_num;
    layout.instrument_paras.assign(layout.ins_num + 1u, 0);
    for (uint16_t i = 1; i <= layout.ins_num; ++i, at += 2) {
        layout.instrument_paras[i] = word_at(data, at);
    }
    layout.pattern_paras.assign(layout.pat_num, 0);
    for (uint16_t p = 0; p < layout.pat_num; ++p, at += 2) {
        layout.pattern_paras[p] = word_at(data, at);
    }

    layout.sample_addrs.assign(layout.ins_num + 1u, 0);
    for (uint16_t i = 1; i <= layout.ins_num; ++i) {
        const uint32_t header = layout.instrument_paras[i] * 16u;
        if ((header > 0xFFFF && !wide) || header + INSTRUMENT_BYTES > size) {
            if (scan.fault(format("instrument %u's header lies outside the file", i))) {
                return false;
            }
            continue;
        }
        const Instrument ins = instrument_at(data, header);
        if (ins.type != 1) {
            continue;
        }
        const uint32_t source = word_at(data, header + 0x0E) * 16u;
        std::string fault;
        if (ins.length > 0xFFFF) {
            fault = format("instrument %u's sample of %u bytes is not shorter than 65,536", i, ins.length);
        } else if ((source > 0xFFFF && !wide) || source + ins.length > size) {
            fault = format("instrument %u's sample lies outside the file", i);
        } else if (ins.c2spd == 0) {
            fault = format("instrument %u has C2Spd 0", i);
        } else if (ins.volume > 64) {
            fault = format("instrument %u's volume %u is beyond 64", i, ins.volume);
        } else if ((ins.flags & 1) && (ins.loop_begin >= ins.loop_end || ins.loop_end > ins.length)) {
            fault = format("instrument %u's loop lies outside its sample", i);
        }
        if (!fault.empty()) {
            if (scan.fault(fault)) {
                return false;
            }
            continue;
        }
        layout.sample_addrs[i] = layout.dram_next;
        layout.dram_next += ins.length;
        if (layout.dram_next > DRAM_BYTES) {
            scan.fault("the samples do not fit the card's 1 MB of sample memory");
            return false;
        }
    }

    // A pattern has rows only when its stored length is above 42h: the
    // player reads the length for nothing else, and reads the rows up to
    // each row's 00h wherever that lies.
    layout.pattern_offsets.assign(layout.pat_num, 0);
    for (uint16_t p = 0; p < layout.pat_num; ++p) {
        const uint32_t off = layout.pattern_paras[p] * 16u;
        if ((off > 0xFFFF && !wide) || off + 2 > size) {
            if (scan.fault(format("pattern %u lies outside the file", p))) {
                return false;
            }
            continue;
        }
        const bool stored = wide ? layout.pattern_paras[p] != 0 : word_at(data, off) > EMPTY_PATTERN_LENGTH;
        if (stored) {
            layout.pattern_offsets[p] = off + 2;
        }
    }
    return true;
}

// Where the rows of the pattern an order entry names begin: 0 for none
// (the player plays 64 empty rows there). The skip marker is pattern 254.
size_t rows_of(const ModuleLayout& layout, uint8_t pattern)
{
    return pattern < layout.pat_num ? layout.pattern_offsets[pattern] : 0;
}

// Reads the entries of one row from `pos` up to its closing 00h, as the
// player reads them, never at or past `end`. Returns false if the row runs
// past `end`.
template <typename OnEntry>
bool read_row(const uint8_t* data, size_t end, size_t& pos, OnEntry on_entry)
{
    // A pattern's rows lie within 64 KB of its start, so they are read
    // through a window that begins there.
    const size_t window = std::min<size_t>(end - std::min(pos, end), 0xFFFF);
    PatternReader rows{data + pos, static_cast<uint16_t>(window), 0, 0};
    PatternEntry e;
    while (read_pattern_entry(rows, e) != 0 && !rows.overrun) {
        on_entry(e);
    }
    pos += rows.pos;
    return !rows.overrun;
}

// The order list positions that name `pattern`, before the first end
// marker, as the text of a place: "orders 2, 9, 16" or "no order".
std::string orders_naming(const ModuleLayout& layout, uint8_t pattern)
{
    std::vector<unsigned> at;
    for (size_t i = 0; i < layout.orders.size() && layout.orders[i] != END_MARK; ++i) {
        if (layout.orders[i] == pattern) {
            at.push_back(static_cast<unsigned>(i));
        }
    }
    if (at.empty()) {
        return "no order";
    }
    std::string text = at.size() == 1 ? "order " : "orders ";
    const size_t shown = std::min<size_t>(at.size(), 6);
    for (size_t k = 0; k < shown; ++k) {
        text += (k == 0 ? "" : ", ") + std::to_string(at[k]);
    }
    if (at.size() > shown) {
        text += " and " + std::to_string(at.size() - shown) + " others";
    }
    return text;
}

std::string place(const ModuleLayout& layout, unsigned pattern, int row, unsigned channel)
{
    return format("pattern %u row %d channel %u (%s): ", pattern, row, channel,
                  orders_naming(layout, static_cast<uint8_t>(pattern)).c_str());
}

// The fault in an entry that no player state is needed to see, or "", and
// a key naming its kind.
std::pair<const char*, std::string> entry_fault(const PatternEntry& e, uint16_t ins_num)
{
    const uint8_t nibble = e.note & 0x0F;
    if ((e.what & ENTRY_NOTE) && nibble > LAST_NOTE && nibble < NOTE_CUT) {
        return {"no note", format("note byte %02Xh is no note", e.note)};
    }
    if ((e.what & ENTRY_NOTE) && e.instrument > 99) {
        return {"instrument > 99", format("instrument %u is beyond 99", e.instrument)};
    }
    if ((e.what & ENTRY_NOTE) && e.instrument > ins_num && nibble <= LAST_NOTE) {
        return {"instrument > InsNum", format("instrument %u is beyond InsNum", e.instrument)};
    }
    return {"", ""};
}

// What the player makes of a command otherwise than a tracker, as a key for
// its kind and a line; no key when it plays the command as written.
std::pair<std::string, std::string> command_warning(uint8_t command, uint8_t info)
{
    const char letter = command >= 1 && command <= 26 ? static_cast<char>('A' + command - 1) : '?';
    const uint8_t hi = info >> 4, lo = info & 0x0F;
    switch (command) {
    case CMD_SET_SPEED:
    case CMD_JUMP_TO_ORDER:
    case CMD_VOLUME_SLIDE:
    case CMD_TONE_PORTA:
    case CMD_VIBRATO:
    case CMD_SAMPLE_OFFSET:
        return {};
    case CMD_PATTERN_BREAK:
        if (info == 0) {
            return {};
        }
        return {"C", format("C%02Xh breaks to row 0 of the next pattern, not to row %u", info, hi * 10u + lo)};
    case CMD_PORTA_DOWN:
    case CMD_PORTA_UP:
        if (info < 0xE0) {
            return {};
        }
        return {std::string(1, letter) + " fine",
                format("%c%02Xh slides on every tick of the row, where a tracker slides once (a fine slide)", letter,
                       info)};
    case CMD_SPECIAL:
        if (hi == 8) {
            return {};
        }
        return {format("S%X", hi),
                format("S%02Xh (%s) sets the voice's pan to %u instead", info, S3M_SPECIAL_NAMES[hi], lo)};
    case 20:  // T
        if (info == 0) {
            return {"T", "T00h (tempo) is ignored: the demo keeps tempo 125"};
        }
        if (info < 0x20) {
            return {"T", format("T%02Xh (tempo slide) is ignored: the demo keeps tempo 125", info)};
        }
        return {"T", format("T%02Xh (tempo %u) is ignored: the demo keeps tempo 125, so from here the song plays %s",
                            info, info, tempo_change(info).c_str())};
    case CMD_DEMO_EVENT:
        if ((info & ~EVENT_BITS) == 0) {
            return {};
        }
        return {"X", format("X%02Xh sets bits that name no demo event (20h, 40h, 80h); a tracker takes X as a pan, "
                            "the demo takes its low bits as events",
                            info)};
    default:
        if (command == 0 || command > 26) {
            return {"command", format("command byte %u names no command; nothing plays", command)};
        }
        return {std::string(1, letter), format("%c%02Xh (%s) is ignored", letter, info, S3M_COMMAND_NAMES[command])};
    }
}

// The warnings of one entry of a pattern the song plays.
void entry_warnings(Scan& scan, const PatternEntry& e, unsigned pattern, int row)
{
    const std::string where = place(scan.layout, pattern, row, e.channel);
    const std::string spot = format("%u.%d.%u", pattern, row, e.channel);
    const uint8_t nibble = e.note & 0x0F;
    const bool note = (e.what & ENTRY_NOTE) && nibble <= LAST_NOTE;
    if (note && e.channel >= HEARD_CHANNELS) {
        scan.warnings.add("channel 16+", spot,
                          where + "notes on channels 16-31 are never heard (the card plays 16 voices)");
    }
    const uint8_t setting = scan.data[0x40 + e.channel];
    if (note && setting >= 16) {
        scan.warnings.add("channel off", spot,
                          where + format("the header turns channel %u off (setting %u), but the player plays its "
                                         "notes",
                                         e.channel, setting));
    }
    if ((e.what & ENTRY_NOTE) && nibble == NOTE_STOP) {
        scan.warnings.add("stop", spot,
                          where + format("note byte %02Xh stops the voice; a tracker writes FFh for \"no note\" beside "
                                         "an instrument or a volume",
                                         e.note));
    }
    if ((e.what & ENTRY_VOLUME) && e.volume > 64) {
        scan.warnings.add("volume", spot,
                          where + format("volume %u plays as 64%s", e.volume,
                                         e.volume >= 128 ? "; a tracker stores a pan there" : ""));
    }
    if (e.what & ENTRY_COMMAND) {
        const auto [key, line] = command_warning(e.command, e.info);
        if (!key.empty()) {
            scan.warnings.add("command " + key, spot, where + line);
        }
    }
}

// The entries a tracker would read in the pattern at `off` (its stored
// length aside), for a pattern the player takes as empty.
uint32_t entries_in(const uint8_t* data, size_t size, size_t off)
{
    size_t pos = off + 2;
    uint32_t count = 0;
    for (int row = 0; row < 64; ++row) {
        if (!read_row(data, size, pos, [&](const PatternEntry&) { ++count; })) {
            break;
        }
    }
    return count;
}

// The order list and the patterns it names, as the player plays them.
void check_patterns(Scan& scan)
{
    const ModuleLayout& layout = scan.layout;
    const bool player = scan.view == View::player;
    std::vector<bool> named(256, false);
    for (uint16_t i = 0; i < layout.ord_num; ++i) {
        named[layout.orders[i]] = true;
    }
    named[END_MARK] = false;
    // Every pattern the list names: its rows within the file, its entries
    // well formed, what in them plays otherwise; whether channel 0, whose
    // volume is the picture's brightness, ever gets one.
    bool lit = false, played = false;
    for (unsigned p = 0; p < 255 && !scan.stopped; ++p) {
        if (!named[p] || p >= layout.pat_num) {
            continue;
        }
        const size_t off = layout.pattern_paras[p] * 16u;
        if (layout.pattern_offsets[p] == 0) {
            if (player && off + 2 <= scan.size && off <= 0xFFFF && layout.pattern_paras[p] != 0) {
                const uint32_t entries = entries_in(scan.data, scan.size, off);
                if (entries > 0) {
                    scan.warnings.add("short length", format("%u", p),
                                      format("pattern %u (%s): its stored length %u marks it empty (66 bytes or "
                                             "fewer), so the player plays 64 empty rows in place of its %u entries",
                                             p, orders_naming(layout, static_cast<uint8_t>(p)).c_str(),
                                             word_at(scan.data, off), entries));
                }
            }
            continue;
        }
        if (player && layout.pattern_paras[p] == 0) {
            scan.warnings.add("header rows", format("%u", p),
                              format("pattern %u (%s) has parapointer 0 and the first two bytes of the file above "
                                     "42h: the player reads the module's header as its rows",
                                     p, orders_naming(layout, static_cast<uint8_t>(p)).c_str()));
        }
        played = true;
        size_t pos = layout.pattern_offsets[p];
        for (int row = 0; row < 64; ++row) {
            bool stop = false;
            unsigned events = 0;
            const bool inside = read_row(scan.data, scan.size, pos, [&](const PatternEntry& e) {
                if (stop) {
                    return;
                }
                const auto [key, fault] = entry_fault(e, layout.ins_num);
                if (key[0] != 0) {
                    stop = scan.fault(key, format("%u.%d.%u", p, row, e.channel),
                                      place(layout, p, row, e.channel) + fault);
                }
                entry_warnings(scan, e, p, row);
                lit = lit || (e.channel == 0 && (e.what & (ENTRY_NOTE | ENTRY_VOLUME)) != 0);
                if ((e.what & ENTRY_COMMAND) && e.command == CMD_DEMO_EVENT && ++events == 2) {
                    scan.warnings.add("two events", format("%u.%d", p, row),
                                      place(layout, p, row, e.channel) +
                                          "a second X on the row: only the row's first reaches the picture");
                }
            });
            if (stop) {
                return;
            }
            if (!inside) {
                if (scan.fault("rows past the end", format("%u", p),
                               format("pattern %u's rows run past the end of the file (%s)", p,
                                      orders_naming(layout, static_cast<uint8_t>(p)).c_str()))) {
                    return;
                }
                break;
            }
        }
    }
    if (played && !lit && !scan.stopped) {
        scan.warnings.add("dark", "channel 0 never gets a volume (no note or volume on it in the patterns the song "
                                  "plays): the picture's brightness follows it, so the picture stays black");
    }
    // The order list: patterns the module holds, up to an end marker.
    bool ended = false;
    for (uint16_t i = 0; i < layout.ord_num && !ended && !scan.stopped; ++i) {
        const uint8_t o = layout.orders[i];
        if (o == END_MARK) {
            ended = true;
        } else if (o == SKIP_MARK) {
            scan.warnings.add("skip", format("%u", i),
                              rows_of(layout, o) == 0
                                  ? format("order %u holds FEh, a tracker's skip marker: the player plays 64 empty "
                                           "rows there",
                                           i)
                                  : format("order %u holds FEh, a tracker's skip marker: the player plays pattern "
                                           "254 there",
                                           i));
        } else if (o >= layout.pat_num) {
            scan.warnings.add("absent", format("%u", i),
                              format("order %u names pattern %u, which holds no stored data: the module has "
                                     "%u patterns, and the player plays 64 empty rows there",
                                     i, o, layout.pat_num));
        }
    }
    if (!ended && !scan.stopped) {
        scan.fault("the order list has no end marker (FFh)");
    }
}

// What the header and the instruments say that the demo plays otherwise.
void header_warnings(Scan& scan)
{
    const uint8_t* data = scan.data;
    const unsigned tempo = data[0x32];
    if (tempo != PLAYED_TEMPO && tempo != 0) {
        scan.warnings.add("tempo", format("the initial tempo is %u: the demo plays every song at tempo 125 "
                                          "(50 ticks a second), so this one plays %s",
                                          tempo, tempo_change(tempo).c_str()));
    }
    if (data[0x31] == 0) {
        scan.warnings.add("speed", "the initial speed is 0: the player decodes a row on every tick");
    }
    if (word_at(data, 0x2A) == 1) {
        scan.warnings.add("signed", "the samples are stored signed (Ffi 1): the player reads every sample as "
                                    "unsigned, which sounds as a loud distortion");
    }
    const ModuleLayout& layout = scan.layout;
    for (uint16_t i = 1; i <= layout.ins_num; ++i) {
        const size_t header = layout.instrument_paras[i] * 16u;
        if (header + INSTRUMENT_BYTES > scan.size) {
            continue;
        }
        const Instrument ins = instrument_at(data, header);
        if (ins.type >= 2) {
            scan.warnings.add(
                "adlib", format("%u", i),
                format("instrument %u is an AdLib instrument (Type %u): its notes start nothing", i, ins.type));
        }
        if (ins.type != 1) {
            continue;
        }
        if (ins.flags & FLAG_16BIT) {
            scan.warnings.add("16-bit", format("%u", i),
                              format("instrument %u's sample is 16-bit: the player takes its bytes as 8-bit "
                                     "samples, which sound as noise",
                                     i));
        }
        if (ins.flags & FLAG_STEREO) {
            scan.warnings.add("stereo", format("%u", i),
                              format("instrument %u's sample is stereo: the demo plays its left channel only", i));
        }
    }
}

// The song as the sequencer plays it (commands B and C included), for at
// most `row_limit` rows: its events, and the faults only the player's state
// shows (the period of a note with the channel's instrument). Stops at the
// order list's end marker.
void walk(Scan& scan, uint32_t row_limit, std::vector<SongEvent>& events)
{
    events.clear();
    const uint8_t* data = scan.data;
    const ModuleLayout& layout = scan.layout;
    uint8_t memory[32] = {0};
    uint8_t channel_instrument[32] = {0};
    uint8_t order_index = 0;
    uint32_t rows = 0;
    for (uint32_t pass = 0; !scan.stopped; ++pass) {
        if (order_index >= layout.ord_num) {
            // Without an end marker in the list that is its own fault.
            if (std::find(layout.orders.begin(), layout.orders.end(), END_MARK) != layout.orders.end()) {
                scan.fault(format("the song reaches order %u, past the order list", order_index));
            }
            return;
        }
        const uint8_t pattern = layout.orders[order_index];
        if (pattern == END_MARK) {
            return;
        }
        const size_t start = rows_of(layout, pattern);
        size_t pos = start;
        int jump = -1;
        bool leave = false;
        for (int row = 0; row < 64 && !leave; ++row) {
            if (++rows > row_limit) {
                return;
            }
            if (start == 0) {
                continue;  // 64 empty rows
            }
            uint8_t mask = 0;
            bool stop = false;
            // A row that runs past the end of the file ends there (the
            // pattern checks tell it); the player reads 00h from then on,
            // so the pattern's later rows are empty.
            read_row(data, scan.size, pos, [&](const PatternEntry& e) {
                const uint8_t nibble = e.note & 0x0F;
                if ((e.what & ENTRY_NOTE) && nibble <= LAST_NOTE && e.instrument <= 99 && !stop) {
                    const uint8_t ins = e.instrument != 0 ? e.instrument : channel_instrument[e.channel];
                    if (ins != 0 && ins <= layout.ins_num) {
                        const uint32_t header = layout.instrument_paras[ins] * 16u;
                        const Instrument info =
                            header + INSTRUMENT_BYTES <= scan.size ? instrument_at(data, header) : Instrument{};
                        if (info.type == 1 && info.c2spd != 0) {
                            const uint32_t period = note_period(e.note, info.c2spd);
                            if (period < 2 || period > 0xFFFF) {
                                stop = scan.fault(
                                    "period", format("%u.%d.%u", pattern, row, e.channel),
                                    place(layout, pattern, row, e.channel) +
                                        format("note %02Xh of instrument %u gives period %u, outside 2..65535", e.note,
                                               ins, period));
                            }
                            channel_instrument[e.channel] = ins;
                        }
                    }
                }
                if (e.what & ENTRY_COMMAND) {
                    const uint8_t value = e.info != 0 ? e.info : memory[e.channel];
                    memory[e.channel] = value;
                    if (e.command == CMD_DEMO_EVENT && mask == 0) {
                        mask = value;
                    } else if (e.command == CMD_JUMP_TO_ORDER) {
                        jump = value;
                        leave = true;
                    } else if (e.command == CMD_PATTERN_BREAK) {
                        leave = true;
                    }
                }
            });
            if (stop) {
                return;
            }
            if (mask != 0) {
                events.push_back({pass, order_index, pattern, static_cast<uint8_t>(row), mask});
            }
        }
        // The sequencer: B sets order_index to its target - 1 (8 bits), and
        // every pattern end steps one order on.
        if (jump >= 0) {
            order_index = static_cast<uint8_t>(jump - 1);
        }
        order_index = static_cast<uint8_t>(order_index + 1);
    }
}

// Every check on a module.
void scan_module(Scan& scan)
{
    if (!read_layout(scan) || scan.stopped) {
        return;
    }
    header_warnings(scan);
    check_patterns(scan);
    if (!scan.stopped && scan.view == View::player) {
        std::vector<SongEvent> events;
        walk(scan, SONG_ROW_LIMIT, events);
    }
}

std::vector<std::string> module_faults(const uint8_t* data, size_t size, bool every)
{
    Scan scan{data, size, View::player, every, {}, {}, {}};
    scan_module(scan);
    return scan.faults.lines();
}

}  // namespace

std::string read_module_layout(const uint8_t* data, size_t size, ModuleLayout& layout)
{
    Scan scan{data, size, View::player, false, {}, {}, {}};
    read_layout(scan);
    layout = scan.layout;
    return scan.faults.any() ? scan.faults.lines().front() : "";
}

std::string check_module(const uint8_t* data, size_t size)
{
    std::vector<std::string> faults = module_faults(data, size, false);
    return faults.empty() ? "" : faults.front();
}

// The lines come in the order of the checks: header, instruments, patterns, orders, then the walk,
// which adds at most one.
std::vector<std::string> every_module_fault(const uint8_t* data, size_t size)
{
    return module_faults(data, size, true);
}

ModuleFindings inspect_module(const uint8_t* data, size_t size)
{
    ModuleFindings found;
    const bool large = size > 0xFFFF;
    Scan scan{data, size, large ? View::file : View::player, true, {}, {}, {}};
    scan_module(scan);
    found.faults = large ? std::vector<std::string>{module_size_fault(data, size)} : scan.faults.lines();
    found.warnings = scan.warnings.lines();
    return found;
}

std::string module_size_fault(const uint8_t* data, size_t size)
{
    if (size <= 0xFFFF) {
        return "";
    }
    std::string line =
        "the file is larger than 65535 bytes: " + grouped(size) + " bytes, " + grouped(size - 0xFFFF) + " too many";
    // The largest samples, as the file stores them.
    std::vector<std::pair<size_t, unsigned>> samples;
    if (size >= HEADER_BYTES) {
        const size_t ord_num = word_at(data, 0x20), ins_num = std::min<size_t>(word_at(data, 0x22), 99);
        for (size_t i = 1; i <= ins_num; ++i) {
            const size_t para_at = HEADER_BYTES + ord_num + 2 * (i - 1);
            if (para_at + 2 > size) {
                break;
            }
            const size_t header = word_at(data, para_at) * 16u;
            if (header + INSTRUMENT_BYTES <= size && data[header] == 1) {
                samples.emplace_back(stored_sample_bytes(instrument_at(data, header)), static_cast<unsigned>(i));
            }
        }
    }
    std::stable_sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t k = 0; k < std::min<size_t>(samples.size(), 3); ++k) {
        line += (k == 0 ? "; the largest samples: instrument " : ", ") + std::to_string(samples[k].second) + " (" +
                grouped(samples[k].first) + " bytes)";
    }
    return line;
}

std::string walk_song(const uint8_t* data, size_t size, const ModuleLayout& layout, uint32_t row_limit,
                      std::vector<SongEvent>& events)
{
    Scan scan{data, size, View::player, false, layout, {}, {}};
    walk(scan, row_limit, events);
    return scan.faults.any() ? scan.faults.lines().front() : "";
}

// Accepts 1 to 1,024 bytes of the alphabet with a single "g", as the last byte: "AB$Cg" passes,
// "ABg$C" fails at byte 2 and "AB$C" for want of the mark.
std::string check_script(const uint8_t* script, size_t length)
{
    if (length == 0) {
        return "the script is empty";
    }
    if (length > 1024) {
        return format("%zu bytes; the script is at most 1,024 bytes", length);
    }
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = script[i];
        const bool letter = c >= 'A' && c <= 'Z';
        if (!letter && c != '#' && c != '_' && c != ' ' && c != '$' && c != 'g') {
            return format("byte %zu (%02Xh) is outside the script alphabet A-Z # _ space $ g", i, c);
        }
        if (c == 'g' && i + 1 != length) {
            return format("the end mark \"g\" at byte %zu is not the last byte", i);
        }
    }
    if (script[length - 1] != 'g') {
        return "the script does not end with its end mark \"g\"";
    }
    return "";
}

std::vector<std::string> every_fit_fault(const uint8_t* module, size_t module_size, const uint8_t* script,
                                         size_t script_length)
{
    // The pages and the glyphs on each.
    std::vector<uint32_t> page_glyphs(1, 0);
    for (size_t i = 0; i < script_length; ++i) {
        if (script[i] >= 'A' && script[i] <= 'Z') {
            ++page_glyphs.back();
        } else if (script[i] == '$') {
            page_glyphs.push_back(0);
        }
    }
    const size_t pages = page_glyphs.size();

    // The song as far as the player plays it; its own faults are the
    // module checks' to tell.
    Scan scan{module, module_size, View::player, true, {}, {}, {}};
    if (!read_layout(scan)) {
        return {};
    }
    std::vector<SongEvent> events;
    walk(scan, SONG_ROW_LIMIT, events);

    Tally faults;
    size_t page = 0;
    for (size_t i = 0; i < events.size();) {
        // The events of one pass.
        size_t j = i;
        while (j < events.size() && events[j].pass == events[i].pass) {
            ++j;
        }
        uint32_t page_events = 0, glyph_events = 0;
        bool text = false, glyph_first = false;
        for (size_t k = i; k < j; ++k) {
            const uint8_t mask = events[k].mask;
            if ((mask & (EV_PAGE | EV_GLYPH)) == 0) {
                continue;
            }
            if (!text && !(mask & EV_PAGE)) {
                glyph_first = true;
            }
            text = true;
            page_events += (mask & EV_PAGE) ? 1 : 0;
            glyph_events += (mask & EV_GLYPH) ? 1 : 0;
        }
        if (text) {
            const unsigned order = events[i].order;
            const unsigned number = static_cast<unsigned>(page + 1);
            const bool last = page + 1 == pages;
            const uint32_t needed = page_glyphs[page] + (last ? 1 : 0);
            const std::string pass = std::to_string(events[i].pass);
            if (glyph_first) {
                faults.add("glyph first", pass,
                           format("the text pass at order %u sends EV_GLYPH before EV_PAGE", order));
            } else if (page_events > 1) {
                faults.add("pages", pass,
                           format("the text pass at order %u sends EV_PAGE %u times", order, page_events));
            } else if (glyph_events < needed) {
                faults.add("glyphs", pass,
                           last ? format("the text pass at order %u sends %u EV_GLYPH for the last page's %u glyphs "
                                         "and its end mark",
                                         order, glyph_events, page_glyphs[page])
                                : format("the text pass at order %u sends %u EV_GLYPH for the %u glyphs of page %u",
                                         order, glyph_events, page_glyphs[page], number));
            }
            if (last) {
                return faults.lines();
            }
            ++page;
        }
        i = j;
    }
    faults.add("passes", format("the song has %zu text passes for the script's %zu pages; the end mark is never met",
                                page, pages));
    return faults.lines();
}

std::string check_fit(const uint8_t* module, size_t module_size, const uint8_t* script, size_t script_length)
{
    const std::vector<std::string> faults = every_fit_fault(module, module_size, script, script_length);
    return faults.empty() ? "" : faults.front();
}

}  // namespace assetio
