/*
 * Judges whether a music module and a script can be played, and whether the two match each other.
 * read_layout bounds-checks the header tables and turns them into a ModuleLayout of offsets; the
 * later steps index the raw bytes through it, so walk_song may run only on a layout read without
 * fault. module_faults adds the checks of rows and orders and, if nothing is wrong so far, ends
 * with a walk. walk_song follows the order list and collects the demo events, which check_fit then
 * sets against the script's pages. Faults travel as text; an empty string or list means none.
 */
#include "module_check.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "control/demo.h"
#include "player/pattern_rows.h"

namespace assetio {

namespace {

constexpr size_t HEADER_BYTES = 0x60;
constexpr size_t INSTRUMENT_BYTES = 80;
constexpr uint16_t EMPTY_PATTERN_LENGTH = 0x42;  // 2 length bytes + 64 row ends
constexpr uint32_t DRAM_BYTES = 1u << 20;
constexpr uint8_t END_MARK = 0xFF;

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

// The arguments go through C varargs, so pass plain numbers that match the conversions, not a
// std::string; longer text is joined on by the caller with +.
template <typename... Args>
std::string format(const char* pattern, Args... args)
{
    char text[200];
    // snprintf never writes past the buffer; a longer message is cut to 199 characters.
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// Reads the entries of one row from `pos` up to its closing 00h, as the
// player reads them, never reading at or past `end` (at most 65,535, as
// every module offset is). Returns false if the row runs past `end`.
template <typename OnEntry>
bool read_row(const uint8_t* data, size_t end, size_t& pos, OnEntry on_entry)
{
    // The casts to 16 bits lose nothing only because read_layout refuses a module above 65,535
    // bytes before a row is read.
    PatternReader rows{data, static_cast<uint16_t>(end), static_cast<uint16_t>(pos), 0};
    PatternEntry e;
    // An entry during which the reader overran is not handed on, so on_entry sees no entry cut off
    // by the end.
    while (read_pattern_entry(rows, e) != 0 && !rows.overrun) {
        on_entry(e);
    }
    // The caller's position moves to the start of the next row, which is how 64 calls in sequence
    // go through a whole pattern.
    pos = rows.pos;
    return !rows.overrun;
}

// The fault in an entry that no player state is needed to see, or "".
std::string entry_fault(const PatternEntry& e)
{
    // Only the low nibble is judged: up to LAST_NOTE it is a note, from NOTE_CUT on it is let
    // through as well, and the values between are refused.
    const uint8_t nibble = e.note & 0x0F;
    if ((e.what & ENTRY_NOTE) && nibble > LAST_NOTE && nibble < NOTE_CUT) {
        return format("note byte %02Xh is no note", e.note);
    }
    // Instrument 0 passes here; walk_song takes it as the channel's last instrument. Whether the
    // number exists in this module is also left to walk_song, which knows InsNum.
    if ((e.what & ENTRY_NOTE) && e.instrument > 99) {
        return format("instrument %u is beyond 99", e.instrument);
    }
    if ((e.what & ENTRY_VOLUME) && e.volume > 64) {
        return format("volume %u is beyond 64", e.volume);
    }
    return "";
}

// The header fields the checks need. They are filled in whatever the type, but are judged only for
// type 1.
struct Instrument {
    uint8_t type;
    uint32_t length, loop_begin, loop_end, c2spd;
    uint8_t volume, flags;
};

// Reads as far as byte 23h of the header without a bounds check; read_layout has to accept the
// header's position first.
Instrument instrument_at(const uint8_t* data, size_t at)
{
    return {data[at], dword_at(data, at + 0x10), dword_at(data, at + 0x14), dword_at(data, at + 0x18),
            dword_at(data, at + 0x20), data[at + 0x1C], data[at + 0x1F]};
}

} // namespace

namespace {

// Faults of a module as they are found: the first only, or every one the
// checks can still reach after it.
class ModuleFaults {
public:
    explicit ModuleFaults(bool every) : every_(every) {}
    // Notes `fault`; true when the checks stop here.
    bool stop(std::string fault)
    {
        lines_.push_back(std::move(fault));
        return !every_;
    }
    bool any() const { return !lines_.empty(); }
    // Handed out as a modifiable reference so that module_faults can move the list out instead of
    // copying it.
    std::vector<std::string>& lines() { return lines_; }

private:
    bool every_;
    std::vector<std::string> lines_;
};

// The header, parapointers and instrument headers into `layout`. A fault
// that leaves nothing further to read (the size, the counts, the tables)
// ends the checks; an instrument's or a pattern's lets the others be
// checked; `faulty` gets the patterns found at fault. False when the layout
// could not be read to its end.
bool read_layout(const uint8_t* data, size_t size, ModuleLayout& layout, ModuleFaults& faults,
                 std::vector<uint8_t>& faulty)
{
    layout = ModuleLayout{};
    if (size > 0xFFFF) {
        faults.stop(format("%zu bytes; a module is at most 65,535 bytes", size));
        return false;
    }
    if (size < HEADER_BYTES) {
        faults.stop(format("%zu bytes is shorter than the 96-byte header", size));
        return false;
    }
    layout.ord_num = word_at(data, 0x20);
    layout.ins_num = word_at(data, 0x22);
    layout.pat_num = word_at(data, 0x24);
    if (layout.ord_num < 1 || layout.ord_num > 255) {
        faults.stop(format("OrdNum %u is outside 1..255", layout.ord_num));
        return false;
    }
    if (layout.ins_num < 1 || layout.ins_num > 99) {
        faults.stop(format("InsNum %u is outside 1..99", layout.ins_num));
        return false;
    }
    if (layout.pat_num < 1 || layout.pat_num > 255) {
        faults.stop(format("PatNum %u is outside 1..255", layout.pat_num));
        return false;
    }
    // The order list takes 1 byte an entry, each parapointer 2. With 10 orders, 5 instruments and
    // 4 patterns the tables end at 96 + 10 + 10 + 8 = 124, and the file must reach that far before
    // they are copied.
    const size_t tables = HEADER_BYTES + layout.ord_num + 2u * layout.ins_num + 2u * layout.pat_num;
    if (tables > size) {
        faults.stop("the order list and parapointers run past the end of the file");
        return false;
    }
    layout.orders.assign(data + HEADER_BYTES, data + HEADER_BYTES + layout.ord_num);
    size_t at = HEADER_BYTES + layout.ord_num;
    // Instruments count from 1, so slot 0 is a filler and the number indexes directly; patterns
    // count from 0 and need none.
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
        // Parapointers count units of 16 bytes: 0020h means offset 512, and 1000h already means
        // 65,536, beyond any module accepted here.
        const uint32_t header = layout.instrument_paras[i] * 16u;
        if (header > 0xFFFF || header + INSTRUMENT_BYTES > size) {
            if (faults.stop(format("instrument %u's header lies outside the file", i))) {
                return false;
            }
            continue;
        }
        const Instrument ins = instrument_at(data, header);
        // Other types keep sample address 0 and take up no sample memory.
        if (ins.type != 1) {
            continue;
        }
        const uint32_t source = word_at(data, header + 0x0E) * 16u;
        std::string fault;
        // At most one fault is told for each instrument. The length comes first because the sum in
        // the next test relies on it: a length of FFFFFFFFh added to a source of 16 would wrap to
        // 15 and seem to fit.
        if (ins.length > 0xFFFF) {
            fault = format("instrument %u's sample of %u bytes is not shorter than 65,536", i, ins.length);
        } else if (source > 0xFFFF || source + ins.length > size) {
            fault = format("instrument %u's sample lies outside the file", i);
        } else if (ins.c2spd == 0) {
            fault = format("instrument %u has C2Spd 0", i);
        } else if (ins.volume > 64) {
            fault = format("instrument %u's volume %u is beyond 64", i, ins.volume);
        } else if ((ins.flags & 1) && (ins.loop_begin >= ins.loop_end || ins.loop_end > ins.length)) {
            // The loop end is exclusive and may equal the length: in a sample of 1,000 bytes a
            // loop 200..1000 passes and 200..1001 does not. An empty loop fails as well.
            fault = format("instrument %u's loop lies outside its sample", i);
        }
        if (!fault.empty()) {
            if (faults.stop(fault)) {
                return false;
            }
            continue;
        }
        // Samples are laid end to end in instrument order: after lengths 1,000 and 500 the third
        // starts 1,500 past the first. A sample at fault is skipped and leaves no gap.
        layout.sample_addrs[i] = layout.dram_next;
        layout.dram_next += ins.length;
        // Filling the memory to the last byte is allowed. Going over ends the checks even when
        // every fault is wanted.
        if (layout.dram_next > DRAM_BYTES) {
            faults.stop("the samples do not fit the card's 1 MB of sample memory");
            return false;
        }
    }

    // An offset of 0 marks a pattern without stored data; a real one is at least 2, since it
    // points past the length word.
    layout.pattern_offsets.assign(layout.pat_num, 0);
    for (uint16_t p = 0; p < layout.pat_num; ++p) {
        const uint32_t off = layout.pattern_paras[p] * 16u;
        if (off > 0xFFFF || off + 2 > size) {
            faulty.push_back(static_cast<uint8_t>(p));
            if (faults.stop(format("pattern %u lies outside the file", p))) {
                return false;
            }
            continue;
        }
        const uint16_t length = word_at(data, off);
        if (length > EMPTY_PATTERN_LENGTH) {
            // The length counts its own two bytes, so it is added to the offset of the length
            // word, not to that of the first row.
            if (off + length > size) {
                faulty.push_back(static_cast<uint8_t>(p));
                if (faults.stop(format("pattern %u's %u bytes run past the end of the file", p, length))) {
                    return false;
                }
                continue;
            }
            layout.pattern_offsets[p] = off + 2;
        }
    }
    return true;
}

// Every check on a module, as check_module tells them.
std::vector<std::string> module_faults(const uint8_t* data, size_t size, bool every)
{
    ModuleFaults faults(every);
    ModuleLayout layout;
    std::vector<uint8_t> faulty;  // told already, so not again for each order naming them
    if (!read_layout(data, size, layout, faults, faulty) || (faults.any() && !every)) {
        return std::move(faults.lines());
    }
    // Every stored pattern: 64 rows within its length, entries well formed.
    for (uint16_t p = 0; p < layout.pat_num; ++p) {
        if (layout.pattern_offsets[p] == 0) {
            continue;
        }
        // Steps back over the length word: rows at 514 with a length of 100 end at 512 + 100 =
        // 612.
        const size_t end = layout.pattern_offsets[p] - 2 + word_at(data, layout.pattern_offsets[p] - 2);
        size_t pos = layout.pattern_offsets[p];
        for (int row = 0; row < 64; ++row) {
            std::string entry;
            // Only the row's first fault is kept, but reading goes on to the closing 00h;
            // otherwise the next row would start in the middle of this one.
            const bool inside = read_row(data, end, pos, [&](const PatternEntry& e) {
                if (entry.empty()) {
                    entry = entry_fault(e);
                }
            });
            std::string fault = !inside          ? format("pattern %u's rows run past its length", p)
                                : !entry.empty() ? format("pattern %u row %d: ", p, row) + entry
                                                 : "";
            if (!fault.empty()) {
                if (faults.stop(fault)) {
                    return std::move(faults.lines());
                }
                break;  // the next pattern; this one's later rows follow from the first
            }
        }
    }
    // The order list: stored patterns up to an end marker.
    bool ended = false;
    for (uint16_t i = 0; i < layout.ord_num && !ended; ++i) {
        const uint8_t o = layout.orders[i];
        // FFh cannot also be a pattern number, as PatNum is at most 255 and the highest pattern
        // therefore 254. Orders behind the marker are not looked at here.
        if (o == END_MARK) {
            ended = true;
        } else if (std::find(faulty.begin(), faulty.end(), o) != faulty.end()) {
            continue;
        } else if (o >= layout.pat_num || layout.pattern_offsets[o] == 0) {
            if (faults.stop(format("order %u names pattern %u, which holds no stored data", i, o))) {
                return std::move(faults.lines());
            }
        }
    }
    if (!ended && faults.stop("the order list has no end marker (FFh)")) {
        return std::move(faults.lines());
    }
    // The song as the player walks it, once the parts it reads are sound.
    if (!faults.any()) {
        // walk_song uses the instrument offsets unchecked, so it must not run on a layout with
        // faults.
        std::vector<SongEvent> events;
        // 255 orders of 64 rows are 16,320 rows; the limit of 65,280 is four times the longest
        // order list played straight through.
        std::string fault = walk_song(data, size, layout, 255u * 64u * 4u, events);
        if (!fault.empty()) {
            faults.stop(fault);
        }
    }
    return std::move(faults.lines());
}

} // namespace

// Stops at the first fault, and `layout` is then filled only as far as the reading came; use it
// only when "" is returned.
std::string read_module_layout(const uint8_t* data, size_t size, ModuleLayout& layout)
{
    ModuleFaults faults(false);
    std::vector<uint8_t> faulty;
    read_layout(data, size, layout, faults, faulty);
    return faults.any() ? faults.lines().front() : "";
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

// Plays the song without sound: follows the orders, jumps and breaks, checks the pitch of each
// sampled note and records the rows that send an event mask. `layout` must have been read from the
// same data without fault. On a fault, `events` keeps what was found before it.
std::string walk_song(const uint8_t* data, size_t size, const ModuleLayout& layout, uint32_t row_limit,
                      std::vector<SongEvent>& events)
{
    events.clear();
    // The last nonzero info byte of each channel, shared by all its commands and kept from pattern
    // to pattern: after an info of 05h, a later command with 00h acts as 05h.
    uint8_t memory[32] = {0};
    uint8_t channel_instrument[32] = {0};
    uint8_t order_index = 0;
    uint32_t rows = 0;
    // `pass` counts the patterns entered, not the order number, so an order played again after a
    // jump gets a pass of its own.
    for (uint32_t pass = 0;; ++pass) {
        if (order_index >= layout.ord_num) {
            return format("the song reaches order %u, past the order list", order_index);
        }
        const uint8_t pattern = layout.orders[order_index];
        if (pattern == END_MARK) {
            return "";
        }
        if (pattern >= layout.pat_num || layout.pattern_offsets[pattern] == 0) {
            return format("order %u names pattern %u, which holds no stored data", order_index, pattern);
        }
        const size_t start = layout.pattern_offsets[pattern];
        const size_t end = start - 2 + word_at(data, start - 2);
        size_t pos = start;
        int jump = -1;
        bool leave = false;
        for (int row = 0; row < 64 && !leave; ++row) {
            // Running out of rows is no fault: a song that jumps back for ever never meets an end
            // marker, and the events up to here are its result.
            if (++rows > row_limit) {
                return "";
            }
            uint8_t mask = 0;
            std::string fault;
            const bool inside = read_row(data, std::min(end, size), pos, [&](const PatternEntry& e) {
                if (!fault.empty()) {
                    return;
                }
                fault = entry_fault(e);
                if ((e.what & ENTRY_NOTE) && fault.empty()) {
                    const uint8_t ins = e.instrument != 0 ? e.instrument : channel_instrument[e.channel];
                    const uint8_t nibble = e.note & 0x0F;
                    // A note on a channel that has had no instrument yet is left unchecked, since
                    // there is no C2Spd to work out its period from.
                    if (ins <= layout.ins_num && ins != 0 && nibble <= LAST_NOTE) {
                        const uint32_t header = layout.instrument_paras[ins] * 16u;
                        const Instrument info = instrument_at(data, header);
                        if (info.type == 1) {
                            const uint32_t period = note_period(e.note, info.c2spd);
                            if (period < 2 || period > 0xFFFF) {
                                fault = format("note %02Xh of instrument %u gives period %u, outside 2..65535",
                                               e.note, ins, period);
                            }
                            channel_instrument[e.channel] = ins;
                        }
                    } else if (ins > layout.ins_num && nibble <= LAST_NOTE) {
                        fault = format("instrument %u is beyond InsNum", ins);
                    }
                }
                if (e.what & ENTRY_COMMAND) {
                    const uint8_t value = e.info != 0 ? e.info : memory[e.channel];
                    memory[e.channel] = value;
                    // One mask is kept for each row, the first nonzero one; later event commands
                    // in that row still update their channel's memory.
                    if (e.command == CMD_DEMO_EVENT && mask == 0) {
                        mask = value;
                    } else if (e.command == CMD_JUMP_TO_ORDER) {
                        jump = value;
                        // Takes effect only after the whole row is read, so an event further on in
                        // the same row still counts. With several jumps in a row the last one
                        // wins.
                        leave = true;
                    } else if (e.command == CMD_PATTERN_BREAK) {
                        leave = true;
                    }
                }
            });
            if (!inside) {
                return format("pattern %u's rows run past its length", pattern);
            }
            if (!fault.empty()) {
                return format("pattern %u row %d: ", pattern, row) + fault;
            }
            if (mask != 0) {
                events.push_back({pass, order_index, pattern, static_cast<uint8_t>(row), mask});
            }
        }
        // The sequencer: B sets order_index to its target - 1 (8 bits), and
        // every pattern end steps one order on.
        if (jump >= 0) {
            // A jump to order 5 sets 4 and the step below makes it 5; a jump to 0 sets 255, which
            // the 8-bit step wraps to 0.
            order_index = static_cast<uint8_t>(jump - 1);
        }
        order_index = static_cast<uint8_t>(order_index + 1);
    }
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

// Pairs the song's text passes with the script's pages in order: the first pass that sends a page
// or glyph event belongs to page 1, the next to page 2. A fault in the module itself is returned
// first.
std::string check_fit(const uint8_t* module, size_t module_size, const uint8_t* script, size_t script_length)
{
    // The pages and the glyphs on each.
    std::vector<uint32_t> page_glyphs(1, 0);
    // Only letters need a glyph event, and "$" opens the next page: "AB C$Dg" makes two pages with
    // 3 and 1 glyphs.
    for (size_t i = 0; i < script_length; ++i) {
        if (script[i] >= 'A' && script[i] <= 'Z') {
            ++page_glyphs.back();
        } else if (script[i] == '$') {
            page_glyphs.push_back(0);
        }
    }
    const size_t pages = page_glyphs.size();

    ModuleLayout layout;
    std::string fault = read_module_layout(module, module_size, layout);
    std::vector<SongEvent> events;
    if (fault.empty()) {
        fault = walk_song(module, module_size, layout, 255u * 64u * 4u, events);
    }
    if (!fault.empty()) {
        return fault;
    }

    size_t page = 0;
    for (size_t i = 0; i < events.size();) {
        // The events of one pass.
        size_t j = i;
        // walk_song appends events in rising pass order, so those of one pass lie side by side.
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
            // Only the pass's first text event matters here; a row that sends both events at once
            // counts as page first.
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
            if (glyph_first) {
                return format("the text pass at order %u sends EV_GLYPH before EV_PAGE", order);
            }
            if (page_events > 1) {
                return format("the text pass at order %u sends EV_PAGE %u times", order, page_events);
            }
            const bool last = page + 1 == pages;
            // The end mark takes one event more: a last page of 1 glyph needs 2. Events beyond the
            // need are accepted.
            const uint32_t needed = page_glyphs[page] + (last ? 1 : 0);
            if (glyph_events < needed) {
                return last ? format("the text pass at order %u sends %u EV_GLYPH for the last page's %u glyphs "
                                     "and its end mark",
                                     order, glyph_events, page_glyphs[page])
                            : format("the text pass at order %u sends %u EV_GLYPH for the %u glyphs of page %u",
                                     order, glyph_events, page_glyphs[page], number);
            }
            // The end mark is reached, so later passes are not checked, whatever they send.
            if (last) {
                return "";
            }
            ++page;
        }
        i = j;
    }
    // Each accepted text pass moved `page` on by one, so here it equals the number of text passes
    // found. Repeats of a looping song count too, as far as the row limit reaches.
    return format("the song has %zu text passes for the script's %zu pages; the end mark is never met", page, pages);
}

} // namespace assetio
