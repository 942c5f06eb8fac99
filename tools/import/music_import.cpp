/*
 * Turns a tracker's S3M module into one the demo's player can play and, when a script is given,
 * adds the demo events that show it. import_music reads the bytes into a Song, hands it to passes
 * that edit it in place, then writes it out and inspects the written bytes. The order of the
 * passes matters: orders, channels and cells are settled before tempos are folded, events go into
 * the folded patterns, and samples are shrunk only when the patterns have their final size. The
 * passes report what they did through Tally, and those that can fail return a fault text, empty on
 * success.
 */
#include "tools/import/music_import.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "control/demo.h"
#include "player/pattern_rows.h"
#include "tools/assetio/module_check.h"
#include "tools/import/s3m_song.h"

namespace importer {

namespace {

constexpr int HEARD = 16;          // the card plays 16 voices
constexpr int EVENT_CHANNEL = 31;  // where added events go: no voice is heard there
constexpr int SPEED_CHANNEL = 30;  // where a speed goes when its row has no free command
// The one tempo the result is written for; fold_tempo turns every other tempo into a speed that
// lasts about as long.
constexpr uint8_t PLAYED_TEMPO = 125;
// Commands are numbered by their letter's place in the alphabet, A being 1, which is also what
// letter() relies on.
constexpr uint8_t CMD_T = 20, CMD_K = 11, CMD_L = 12, CMD_U = 21;
constexpr size_t MODULE_LIMIT = 0xFFFF;

template <typename... Args>
std::string format(const char* pattern, Args... args)
{
    // snprintf cuts a longer text to 299 characters and its terminator, so an oversized line is
    // shortened and never overruns the buffer.
    char text[300];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// Lines of one list, each kind once, with how often it was done.
class Tally {
public:
    void add(const std::string& line, size_t times = 1)
    {
        // Lines are matched by their whole text, so a line with a channel or instrument number in
        // it is counted apart for each number. The linear search keeps the lines in the order they
        // first came up.
        auto it = std::find_if(lines_.begin(), lines_.end(), [&](const auto& l) { return l.first == line; });
        if (it == lines_.end()) {
            lines_.emplace_back(line, times);
        } else {
            it->second += times;
        }
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const auto& [line, times] : lines_) {
            out.push_back(times > 1 ? line + format(" (%zu times)", times) : line);
        }
        return out;
    }

private:
    std::vector<std::pair<std::string, size_t>> lines_;
};

// Command 1 gives 'A' and 20 gives 'T'. Command 0 has no letter, so callers pass 1..26.
char letter(uint8_t command) { return static_cast<char>('A' + command - 1); }

// A pan 0..15 as command S8x.
Cell pan_command(Cell c, int pan)
{
    // The note, instrument and volume of the cell stay; only its command is replaced. Pan 7
    // becomes info 87h.
    c.command = CMD_SPECIAL;
    c.info = static_cast<uint8_t>(0x80 | std::clamp(pan, 0, 15));
    return c;
}

// mend_orders asks this after it has rebuilt the order list, so a pattern named only behind the
// end marker counts as unused.
bool used_pattern(const Song& song, size_t p)
{
    return std::find(song.orders.begin(), song.orders.end(), static_cast<uint8_t>(p)) != song.orders.end();
}

// The order list up to its end marker, without skip markers; B targets
// follow the orders they named.
void mend_orders(Song& song, Tally& changes)
{
    std::vector<uint8_t> kept;
    // Old order position to new one; -1 marks a position that was not kept until the backward pass
    // below fills it in.
    std::vector<int> new_index(256, -1);
    size_t skips = 0;
    for (size_t i = 0; i < song.orders.size() && song.orders[i] != ORDER_END; ++i) {
        if (song.orders[i] == ORDER_SKIP) {
            ++skips;
            continue;
        }
        new_index[i] = static_cast<int>(kept.size());
        kept.push_back(song.orders[i]);
    }
    if (skips > 0) {
        changes.add("order list: skip markers (FEh) dropped", skips);
    }
    // With the end marker put back below, the longest list has 255 entries.
    if (kept.size() > 254) {
        kept.resize(254);
        changes.add("order list: cut to 254 orders");
    }
    // A B target that named a dropped order goes to the next one kept.
    for (size_t i = song.orders.size(); i-- > 0;) {
        // Going backwards lets a run of dropped orders take the index of the next kept one. For
        // the orders 5, FEh, 7, end the map starts as 0, -1, 1, -1 and becomes 0, 1, 1, 2, where 2
        // is the new end marker, so a jump to the old end still ends the song.
        if (new_index[i] < 0) {
            new_index[i] = i + 1 < song.orders.size() ? new_index[i + 1] : static_cast<int>(kept.size());
        }
    }
    for (auto& slot : song.patterns) {
        if (!slot) {
            continue;
        }
        for (Row& row : *slot) {
            for (Cell& c : row) {
                // A target outside the old list has no entry in the map and keeps its number; a
                // target whose order did not move is not reported.
                if (c.command == CMD_JUMP_TO_ORDER && c.info < song.orders.size() && new_index[c.info] >= 0 &&
                    new_index[c.info] != c.info) {
                    c.info = static_cast<uint8_t>(new_index[c.info]);
                    changes.add("B commands: their orders renumbered after the skip markers");
                }
            }
        }
    }
    kept.push_back(ORDER_END);
    song.orders = kept;
    // One more than the highest pattern number in use, thus the number of pattern slots the song
    // needs.
    size_t highest = 0;
    for (uint8_t o : song.orders) {
        if (o != ORDER_END) {
            highest = std::max<size_t>(highest, o + 1u);
        }
    }
    if (song.patterns.size() < highest) {
        changes.add("orders naming patterns the module does not hold: given empty patterns");
        // The added slots hold no pattern. Later passes skip such slots, and walk plays them as a
        // full pass without commands.
        song.patterns.resize(highest);
    }
    // Patterns no order names are never played: left out.
    size_t dropped = 0;
    for (size_t p = 0; p < song.patterns.size(); ++p) {
        if (song.patterns[p] && !used_pattern(song, p)) {
            // The slot is emptied rather than erased, because erasing it would renumber the
            // patterns behind it and break the order list.
            song.patterns[p].reset();
            ++dropped;
        }
    }
    song.patterns.resize(std::max<size_t>(highest, 1));
    if (dropped > 0) {
        changes.add(format("patterns no order plays: %zu left out", dropped));
    }
}

// The channels a tracker plays as samples, onto 0..15 in their order; the
// header's pan of each becomes the setting the player pans by.
void mend_channels(Song& song, Tally& changes)
{
    // Entries decide whether a channel is in use at all; notes, which include note cuts, decide
    // which channels stay when there are too many.
    std::array<size_t, CHANNELS> notes{}, entries{};
    for (const auto& slot : song.patterns) {
        if (slot) {
            for (const Row& row : *slot) {
                for (int ch = 0; ch < CHANNELS; ++ch) {
                    entries[ch] += row[ch].empty() ? 0 : 1;
                    notes[ch] += row[ch].note >= 0 ? 1 : 0;
                }
            }
        }
    }
    std::vector<int> kept;
    for (int ch = 0; ch < CHANNELS; ++ch) {
        if (entries[ch] == 0) {
            continue;
        }
        if (song.settings[ch] >= 16) {
            changes.add(format("channel %d: off or AdLib in the header, so no tracker plays it: its %zu entries "
                               "dropped",
                               ch, entries[ch]));
            continue;
        }
        kept.push_back(ch);
    }
    if (kept.size() > HEARD) {
        // The busiest channels stay.
        std::vector<int> order = kept;
        // The sort is stable, so of two channels with equally many notes the lower one is
        // preferred.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return notes[a] > notes[b]; });
        for (size_t k = HEARD; k < order.size(); ++k) {
            changes.add(format("channel %d: beyond the card's 16 voices, its %zu entries dropped", order[k],
                               entries[order[k]]));
        }
        order.resize(HEARD);
        // Channels are removed from the kept list instead of taking the sorted one, so the
        // survivors stay in their original order and not in order of busyness.
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [&](int ch) { return std::find(order.begin(), order.end(), ch) == order.end(); }),
                   kept.end());
    }
    const bool stereo = (song.master & 0x80) != 0;
    std::array<uint8_t, CHANNELS> settings;
    // Channels beyond the kept ones are marked unused with 255.
    settings.fill(255);
    bool moved = false;
    for (size_t k = 0; k < kept.size(); ++k) {
        const int ch = kept[k];
        // A pan given by the module wins. Without one, settings 0..7 are left channels and get pan
        // 3, settings 8..15 are right channels and get 12; a mono module puts them all at 7.
        int pan = song.pans[ch] >= 0 ? song.pans[ch] : (song.settings[ch] < 8 ? 3 : 12);
        if (!stereo) {
            pan = 7;
        }
        settings[k] = static_cast<uint8_t>(pan);
        moved = moved || ch != static_cast<int>(k);
    }
    if (moved) {
        std::string map;
        for (size_t k = 0; k < kept.size(); ++k) {
            map += (k == 0 ? "" : ", ") + format("%d to %zu", kept[k], k);
        }
        changes.add("channels moved onto the card's voices: " + map);
    }
    if (!kept.empty()) {
        changes.add(format("the picture's brightness follows channel 0's volume: the module's channel %d", kept[0]));
    }
    for (auto& slot : song.patterns) {
        if (!slot) {
            continue;
        }
        for (Row& row : *slot) {
            // The row is rebuilt from an empty one, so entries of dropped channels vanish and
            // channels 16 and up end up blank. That is what leaves SPEED_CHANNEL and EVENT_CHANNEL
            // free for the passes that follow.
            Row moved_row{};
            for (size_t k = 0; k < kept.size(); ++k) {
                moved_row[k] = row[kept[k]];
            }
            row = moved_row;
        }
    }
    song.settings = settings;
    // The settings now carry the pans, so the separate pan list is cleared to hold no second
    // answer.
    song.pans.fill(-1);
}

// What a cell holds that the player cannot play, or plays otherwise, made
// into what it plays as a tracker would, or taken out.
void mend_cell(Cell& c, const Song& song, bool events_added, Tally& changes)
{
    if (c.note >= 0) {
        const int nibble = c.note & 0x0F;
        const uint8_t ins = c.instrument;
        // Instrument 0 means the cell names none, which is allowed; only a number past the list or
        // an instrument that is not a sample spoils the note.
        const bool no_instrument = ins > song.instruments.size() || (ins != 0 && song.instruments[ins - 1].type != 1);
        if (nibble == NOTE_STOP && c.note == 0xFF) {
            // A tracker's "no note" beside an instrument or a volume: an
            // instrument alone gives the channel its default volume.
            if (ins != 0 && !no_instrument && c.volume < 0) {
                // The instrument number is about to be cleared, so its effect on the volume is
                // written out first. A volume already in the cell takes precedence.
                c.volume = song.instruments[ins - 1].volume;
            }
            c.note = -1;
            c.instrument = 0;
            changes.add("notes FFh (\"no note\" beside an instrument or volume) taken out");
        } else if ((nibble > LAST_NOTE && c.note != 0xFE) || no_instrument) {
            changes.add(no_instrument ? "notes of instruments without a sample taken out"
                                      : "note bytes that name no note taken out");
            c.note = -1;
            c.instrument = 0;
        } else if (c.note == 0xFE) {
            // A note cut needs no instrument, and clearing it keeps the cut from counting as a use
            // of that instrument in mend_instruments.
            c.instrument = 0;
        }
    }
    if (c.volume > 64) {
        if (c.volume >= 128 && c.volume <= 192 && c.command == 0) {
            // Volume bytes 128..192 stand for pans 0..64 and are scaled to 0..15: 160 gives 32 *
            // 15 / 64 = 7. This needs the command slot, hence the test that it is empty.
            c = pan_command(c, (c.volume - 128) * 15 / 64);
            changes.add("pans in the volume column made S8x commands");
        } else {
            changes.add(c.volume >= 128 ? "pans in the volume column taken out (the row had a command)"
                                        : "volumes above 64 made 64");
        }
        // pan_command leaves the volume alone, so the pan byte is still here to be cleared to "no
        // volume".
        c.volume = c.volume >= 128 ? -1 : 64;
    }
    // Read only now, because the volume column may just have put an S8x command into the cell,
    // which the switch must see with its new info.
    const uint8_t hi = c.info >> 4, lo = c.info & 0x0F;
    switch (c.command) {
    case 0:
    case CMD_JUMP_TO_ORDER:
    case CMD_PATTERN_BREAK:
    case CMD_VOLUME_SLIDE:
    case CMD_PORTA_DOWN:
    case CMD_PORTA_UP:
    case CMD_TONE_PORTA:
    case CMD_VIBRATO:
    case CMD_SAMPLE_OFFSET:
    case CMD_T:  // folded into the speeds later
        break;
    case CMD_SET_SPEED:
        // The info byte is otherwise kept as it is; fold_tempo rewrites the remaining speeds if
        // the song needs it.
        if (c.info == 0) {
            c.command = 0;
            changes.add("A00 taken out (a tracker ignores it; the player would take the channel's last value)");
        }
        break;
    case CMD_K:
        // The info of K already is a volume slide, so it serves D unchanged.
        c.command = CMD_VOLUME_SLIDE;
        changes.add("K (vibrato with volume slide) made D: the volume slides, the vibrato stops");
        break;
    case CMD_L:
        c.command = CMD_TONE_PORTA;
        // The info of L is a volume slide and would be misread as a portamento speed; 0 makes G go
        // on with the speed it had.
        c.info = 0;
        changes.add("L (tone portamento with volume slide) made G: the slide goes on, the volume stays");
        break;
    case CMD_U:
        // The depth is the low nibble: U47 becomes H41, as 7 / 4 is 1. A depth below 4 comes out
        // as 0, and then the command is dropped instead of leaving an H with no depth.
        c.command = lo / 4 != 0 ? CMD_VIBRATO : 0;
        c.info = static_cast<uint8_t>(hi << 4 | lo / 4);
        changes.add("U (fine vibrato) made H of a quarter of its depth");
        break;
    case CMD_SPECIAL:
        if (hi != 8) {
            changes.add(
                format("S%Xx (%s) taken out: the player would set the pan by it", hi, assetio::S3M_SPECIAL_NAMES[hi]));
            c.command = 0;
        }
        break;
    case CMD_DEMO_EVENT:
        // With a script, add_events writes the demo events itself, so no X of the module may
        // remain to be taken for one. Without a script, values up to 1Fh are kept as events.
        if (events_added || c.info > 0x1F) {
            if (c.info <= 0x80) {
                // Pans 0..80h are scaled to 0..15: 40h gives 64 * 15 / 128 = 7, and 80h gives 15.
                c = pan_command(c, c.info * 15 / 128);
                changes.add("X pans made S8x commands");
            } else {
                c.command = 0;
                changes.add("X values above 80h (a tracker's surround) taken out");
            }
        } else {
            changes.add("X commands within the demo's event bits kept as demo events (a tracker takes X as a pan)");
        }
        break;
    default:
        // Tested first because neither letter() nor the table of names has anything for a number
        // past Z.
        if (c.command > 26) {
            changes.add("command bytes that name no command taken out");
        } else {
            changes.add(format("%c (%s) taken out: the player ignores it", letter(c.command),
                               assetio::S3M_COMMAND_NAMES[c.command]));
        }
        c.command = 0;
        break;
    }
    if (c.command == 0) {
        // A cell without a command carries no info, so nothing is left over for a command that
        // put_command may later place here.
        c.info = 0;
    }
}

// The samples as the player plays them: 8-bit mono frames the writer
// makes, loops within the sample, nothing past a loop's end, only the
// instruments the song plays.
void mend_instruments(Song& song, Tally& changes)
{
    // Indexed by instrument number, which counts from 1; entry 0 collects the notes that name no
    // instrument. This relies on mend_cell having taken out the notes that cannot sound.
    std::vector<bool> played(song.instruments.size() + 1, false);
    for (const auto& slot : song.patterns) {
        if (slot) {
            for (const Row& row : *slot) {
                for (const Cell& c : row) {
                    if (c.note >= 0 && c.instrument <= song.instruments.size()) {
                        played[c.instrument] = true;
                    }
                }
            }
        }
    }
    // This and the 16-bit and stereo lines below only report; the frames are not converted in this
    // pass.
    if (song.signed_samples) {
        changes.add("samples stored signed (Ffi 1) written unsigned");
    }
    for (size_t i = 0; i < song.instruments.size(); ++i) {
        Instrument& ins = song.instruments[i];
        const unsigned n = static_cast<unsigned>(i + 1);
        if (ins.type >= 2) {
            changes.add("AdLib instruments left empty: the card plays samples only");
            ins.type = 0;
        }
        if (ins.type != 1) {
            // Frames of anything that is not a sample are dropped here, so fit_samples never picks
            // such an instrument.
            ins.frames.clear();
            continue;
        }
        if (!played[n]) {
            changes.add(format("instrument %u is never played: its sample left out", n));
            ins.type = 0;
            ins.frames.clear();
            continue;
        }
        if (ins.sixteen_bit) {
            changes.add(format("instrument %u: 16-bit sample made 8-bit", n));
        }
        if (ins.stereo) {
            changes.add(format("instrument %u: stereo sample mixed to mono", n));
        }
        if (ins.c2spd == 0) {
            // 8363 Hz is the usual S3M rate for middle C, and a rate of 0 would leave the notes
            // without a pitch.
            ins.c2spd = 8363;
            changes.add(format("instrument %u: C2Spd 0 made 8363", n));
        }
        if (ins.volume > 64) {
            ins.volume = 64;
            changes.add(format("instrument %u: volume above 64 made 64", n));
        }
        if (ins.looped) {
            // The end is cut to the sample's length before the loop is judged, so a loop that
            // merely runs over the end survives shortened. Only one that begins at or behind the
            // cut end is dropped.
            ins.loop_end = std::min<uint32_t>(ins.loop_end, static_cast<uint32_t>(ins.frames.size()));
            if (ins.loop_begin >= ins.loop_end) {
                ins.looped = false;
                changes.add(format("instrument %u: a loop outside its sample dropped", n));
            } else if (ins.frames.size() > ins.loop_end) {
                changes.add("samples cut at their loop's end (nothing after it plays)");
                ins.frames.resize(ins.loop_end);
            }
        }
    }
}

// Notes the player cannot pitch (a period outside 2..65535 for their
// instrument's rate, as in octaves a tracker does not reach) taken out; a
// note without an instrument takes the channel's last one in the pattern.
void mend_periods(Song& song, Tally& changes)
{
    for (auto& slot : song.patterns) {
        if (!slot) {
            continue;
        }
        // Starts empty for each pattern, so a note before any instrument number in its channel
        // cannot be judged and is left alone.
        std::array<uint8_t, CHANNELS> last{};
        for (Row& row : *slot) {
            for (int ch = 0; ch < CHANNELS; ++ch) {
                Cell& c = row[ch];
                // Note cuts have no pitch; their low nibble lies above LAST_NOTE, which sorts them
                // out here.
                if (c.note < 0 || (c.note & 0x0F) > LAST_NOTE) {
                    continue;
                }
                const uint8_t ins = c.instrument != 0 ? c.instrument : last[ch];
                last[ch] = ins;
                if (ins == 0 || ins > song.instruments.size() || song.instruments[ins - 1].type != 1) {
                    continue;
                }
                // The rate is the one fit_samples left, so a note is judged by the sample that is
                // really written.
                const uint32_t period = note_period(static_cast<uint8_t>(c.note), song.instruments[ins - 1].c2spd);
                if (period < 2 || period > 0xFFFF) {
                    c.note = -1;
                    c.instrument = 0;
                    changes.add("notes the player cannot pitch (a period outside 2..65535) taken out");
                }
            }
        }
    }
}

// Halves a sample's rate: each pair of frames averaged, loop and C2Spd
// halved, so that its notes keep their pitch.
void halve(Instrument& ins)
{
    // Rounded up, so an odd last frame is kept and averaged with itself: 5 frames become 3.
    std::vector<int16_t> half((ins.frames.size() + 1) / 2);
    for (size_t k = 0; k < half.size(); ++k) {
        const int a = ins.frames[2 * k], b = 2 * k + 1 < ins.frames.size() ? ins.frames[2 * k + 1] : a;
        half[k] = static_cast<int16_t>((a + b) / 2);
    }
    ins.frames = std::move(half);
    ins.loop_begin /= 2;
    ins.loop_end /= 2;
    // Halving can close a very short loop: 6..7 becomes 3..3. It is given one frame, 3..4, so that
    // it remains a loop.
    if (ins.looped && ins.loop_begin >= ins.loop_end) {
        ins.loop_end = ins.loop_begin + 1;
    }
    ins.c2spd = std::max<uint32_t>(ins.c2spd / 2, 1);
}

// Resamples the largest samples down until the module fits its 64 KB and
// every sample is shorter than 64 KB.
std::string fit_samples(Song& song, Tally& changes)
{
    std::vector<int> halvings(song.instruments.size(), 0);
    std::vector<uint32_t> rate(song.instruments.size());
    for (size_t i = 0; i < song.instruments.size(); ++i) {
        // Remembered for the report, since halve overwrites the rate.
        rate[i] = song.instruments[i].c2spd;
    }
    // Each turn halves one sample and measures the module again. It comes to an end because
    // samples under 256 frames are no longer picked, so at some point either the module fits or
    // nothing is left to pick.
    for (;;) {
        // A sample too long for the card's 16-bit length goes first; then
        // the one of the highest rate, so that the rates come down evenly
        // (among samples long enough for halving to help).
        int pick = -1;
        for (size_t i = 0; i < song.instruments.size(); ++i) {
            const Instrument& ins = song.instruments[i];
            // The search stops at the first sample that is too long, whatever its rate, since it
            // must be halved even if the module as a whole would fit.
            if (ins.frames.size() > 0xFFFF) {
                pick = static_cast<int>(i);
                break;
            }
            if (ins.type != 1 || ins.frames.size() < 256) {
                continue;
            }
            const Instrument* best = pick >= 0 ? &song.instruments[pick] : nullptr;
            // Of two samples at the same rate the longer one goes first, as halving it saves more.
            if (best == nullptr || ins.c2spd > best->c2spd ||
                (ins.c2spd == best->c2spd && ins.frames.size() > best->frames.size())) {
                pick = static_cast<int>(i);
            }
        }
        const bool too_long = pick >= 0 && song.instruments[pick].frames.size() > 0xFFFF;
        if (!too_long && s3m_size(song) <= MODULE_LIMIT) {
            break;
        }
        // Every remaining sample is under 256 frames and the module is still too large, so
        // shrinking has nothing more to give.
        if (pick < 0) {
            return format("the patterns and the shortest samples alone take %zu bytes, more than the 65,535 a "
                          "module may have",
                          s3m_size(song));
        }
        halve(song.instruments[pick]);
        ++halvings[pick];
    }
    for (size_t i = 0; i < song.instruments.size(); ++i) {
        if (halvings[i] > 0) {
            // Two halvings are reported as 1/4 of the rate, as 1 << 2 is 4.
            changes.add(format("instrument %zu: resampled to 1/%d of its rate (C2Spd %u to %u) to fit 64 KB", i + 1,
                               1 << halvings[i], rate[i], song.instruments[i].c2spd));
        }
    }
    return "";
}

// One pass of the song through a pattern, as the demo's sequencer plays it.
struct Pass {
    // A position in the order list, not a pattern number; add_events and fold_tempo write the
    // order list through it.
    size_t order;
    uint8_t pattern;
    int rows;              // rows played before a B or C leaves it
    uint8_t speed, tempo;  // at its first row
};

// The song's passes up to its end marker, or up to the first pass that
// comes back to an order in the state it had there (a song that loops).
// Speeds and tempos follow A and T as a tracker sets them.
std::vector<Pass> walk(const Song& song)
{
    std::vector<Pass> passes;
    // The state is the order together with its speed and tempo. A song that jumps back with
    // another speed is walked once more, and the walk stops when a state comes up again.
    std::set<std::tuple<size_t, uint8_t, uint8_t>> seen;
    size_t order = 0;
    uint8_t speed = song.speed, tempo = song.tempo;
    // The limit of 1024 passes bounds the walk for songs whose state takes very long to repeat.
    while (order < song.orders.size() && song.orders[order] != ORDER_END && passes.size() < 1024) {
        if (!seen.insert({order, speed, tempo}).second) {
            break;
        }
        Pass pass{order, song.orders[order], ROWS, speed, tempo};
        int next = -1;
        // An order whose pattern is missing still makes a pass of ROWS rows; it just changes
        // nothing.
        const Pattern* slot = pass.pattern < song.patterns.size() && song.patterns[pass.pattern]
                                  ? &*song.patterns[pass.pattern]
                                  : nullptr;
        for (int row = 0; slot != nullptr && row < ROWS; ++row) {
            bool leave = false;
            // The whole row is read before it is left, so an A or T beside a B or C still counts
            // for the next pass. Where a row has several of one kind, the highest channel wins.
            for (const Cell& c : (*slot)[row]) {
                if (c.command == CMD_SET_SPEED && c.info != 0) {
                    speed = c.info;
                } else if (c.command == CMD_T && c.info >= 0x20) {
                    tempo = c.info;
                } else if (c.command == CMD_JUMP_TO_ORDER) {
                    next = c.info;
                    leave = true;
                } else if (c.command == CMD_PATTERN_BREAK) {
                    leave = true;
                }
            }
            if (leave) {
                // The row with the B or C is itself played, hence the one added.
                pass.rows = row + 1;
                break;
            }
        }
        passes.push_back(pass);
        // A C alone leaves next at -1 and goes to the following order; a C beside a B follows the
        // B's target. The row a C names is not followed, so every pass counts from row 0.
        order = next >= 0 ? static_cast<size_t>(next) : order + 1;
    }
    return passes;
}

// The speed at the demo's tempo 125 that keeps a row's length at `speed`
// and `tempo`.
uint8_t folded_speed(uint8_t speed, uint8_t tempo)
{
    // A speed of 0 is taken as 1 and a tempo below 32 as 125, which also keeps the division away
    // from zero.
    const unsigned s = speed == 0 ? 1 : speed, t = tempo < 32 ? PLAYED_TEMPO : tempo;
    // Adding half the divisor rounds to the nearest speed: 6 at tempo 140 gives (750 + 70) / 140 =
    // 5, for an exact 5.36. The clamp keeps the result a speed that fits the command's byte.
    return static_cast<uint8_t>(std::clamp<unsigned>((s * PLAYED_TEMPO + t / 2) / t, 1, 255));
}

// Puts command `command` with `info` on row `row`: in the cell that holds
// a command of kind `replace`, else in a free command slot of a channel the
// card plays, else on channel `spare`.
void put_command(Row& row, uint8_t command, uint8_t info, std::initializer_list<uint8_t> replace, int spare)
{
    for (Cell& c : row) {
        // An empty cell has command 0, so the second test keeps it from matching even if 0 were
        // listed.
        if (std::find(replace.begin(), replace.end(), c.command) != replace.end() && c.command != 0) {
            c.command = command;
            c.info = info;
            return;
        }
    }
    for (int ch = 0; ch < HEARD; ++ch) {
        // Only cells that already hold something are used, so the row gains no new entry where an
        // existing one can carry the command.
        if (!row[ch].empty() && row[ch].command == 0) {
            row[ch].command = command;
            row[ch].info = info;
            return;
        }
    }
    // Whatever command the spare channel had is overwritten; mend_channels has emptied it
    // beforehand.
    row[spare].command = command;
    row[spare].info = info;
}

// The song's tempo and its T commands folded into speeds at the demo's
// fixed tempo 125: each pattern gets a copy for each speed and tempo it is
// entered with, and an A on every row where the folded speed changes.
std::string fold_tempo(Song& song, Tally& changes, Tally& otherwise)
{
    bool any_t = false, slides = false;
    for (const auto& slot : song.patterns) {
        for (size_t row = 0; slot && row < ROWS; ++row) {
            for (const Cell& c : (*slot)[row]) {
                any_t = any_t || c.command == CMD_T;
                // Covers the whole range of slide and vibrato commands, whose movement depends on
                // the number of ticks in a row.
                slides = slides || (c.command >= CMD_VOLUME_SLIDE && c.command <= CMD_VIBRATO);
            }
        }
    }
    // The song already runs at the demo's tempo throughout, so its patterns and speeds stay
    // untouched.
    if (song.tempo == PLAYED_TEMPO && !any_t) {
        return "";
    }
    std::map<std::tuple<uint8_t, uint8_t, uint8_t>, uint8_t> variant;  // pattern, speed, tempo -> pattern
    const std::vector<Pass> passes = walk(song);
    std::vector<uint8_t> orders = song.orders;
    // Tells whether a pattern's own number is already taken by one state. The first state keeps
    // the original, and later ones get copies: pattern 3 entered at 6/125 and again at 6/150 stays
    // 3 for the first and gets a new number for the second.
    std::vector<bool> given(song.patterns.size(), false);
    for (const Pass& pass : passes) {
        const auto key = std::make_tuple(pass.pattern, pass.speed, pass.tempo);
        auto it = variant.find(key);
        if (it == variant.end()) {
            uint8_t number = pass.pattern;
            if (given[pass.pattern]) {
                if (song.patterns.size() >= 255) {
                    return "the tempo changes need more than 255 patterns";
                }
                number = static_cast<uint8_t>(song.patterns.size());
                // The copy must be taken before any rows are rewritten, which is why the folding
                // is a separate loop further down; otherwise it would inherit speeds folded for
                // another state.
                song.patterns.push_back(song.patterns[pass.pattern]);
                given.push_back(true);
                changes.add("patterns entered at different tempos or speeds: a copy for each");
            }
            given[pass.pattern] = true;
            it = variant.emplace(key, number).first;
        }
        orders[pass.order] = it->second;
    }
    song.orders = orders;
    // Each played pattern's rows, from the state it is entered with.
    std::set<std::pair<std::pair<uint8_t, uint8_t>, uint8_t>> folds;
    for (const auto& [key, number] : variant) {
        auto& slot = song.patterns[number];
        if (!slot) {
            // A missing pattern has to exist before it can hold the A command for the state it is
            // entered with.
            slot.emplace();
        }
        uint8_t speed = std::get<1>(key), tempo = std::get<2>(key);
        // No folded speed equals -1, so row 0 always gets an A and the pattern does not depend on
        // which one came before it.
        int last = -1;
        for (int row = 0; row < ROWS; ++row) {
            Row& cells = (*slot)[row];
            for (const Cell& c : cells) {
                if (c.command == CMD_SET_SPEED && c.info != 0) {
                    speed = c.info;
                } else if (c.command == CMD_T && c.info >= 0x20) {
                    tempo = c.info;
                }
            }
            const uint8_t folded = folded_speed(speed, tempo);
            folds.insert({{speed, tempo}, folded});
            const bool has_speed =
                std::any_of(cells.begin(), cells.end(), [](const Cell& c) { return c.command == CMD_SET_SPEED; });
            // A row with an A is rewritten even if the folded speed is the same, since its written
            // value is meant for the old tempo. At tempo 150, A06 has to become A05 wherever it
            // stands.
            if (folded != last || has_speed) {
                put_command(cells, CMD_SET_SPEED, folded, {CMD_SET_SPEED, CMD_T}, SPEED_CHANNEL);
                last = folded;
            }
            // put_command turns at most one command of the row into the A, so T commands left
            // beside it are cleared here.
            for (Cell& c : cells) {
                if (c.command == CMD_T) {
                    c.command = 0;
                    c.info = 0;
                }
            }
        }
    }
    const uint8_t first = folded_speed(song.speed, song.tempo);
    for (const auto& [from, folded] : folds) {
        const unsigned speed = from.first, tempo = from.second < 32 ? PLAYED_TEMPO : from.second;
        const double written = speed * 125.0 / tempo;  // in ticks of 20 ms
        // The error in percent, rounded by adding half in its own direction before the cast cuts
        // it off. Speed 6 at tempo 140 is 5.36 written and 5 folded, which is -6.7 and is reported
        // as 7% less.
        const int off = static_cast<int>((folded / written - 1.0) * 100.0 + (folded >= written ? 0.5 : -0.5));
        if (speed == folded && tempo == PLAYED_TEMPO) {
            continue;
        }
        changes.add(format("speed %u at tempo %u made speed %u at tempo 125", speed, tempo, folded));
        if (off != 0) {
            otherwise.add(format("speed %u at tempo %u: the nearest speed at tempo 125, %u, makes its rows last %d%% "
                                 "%s",
                                 speed, tempo, folded, off < 0 ? -off : off, off < 0 ? "less" : "longer"));
        }
        if (folded != speed && slides) {
            otherwise.add("where a speed changed to keep the tempo, slides and vibratos move on that many ticks a "
                          "row less one, so they go faster or slower than written");
        }
    }
    if (any_t) {
        changes.add("T commands folded into A commands");
    }
    // Set last, because walk and folded_speed above still needed the song's own speed and tempo.
    song.speed = first;
    song.tempo = PLAYED_TEMPO;
    return "";
}

// The pages of a script: the glyphs on each.
std::vector<size_t> page_glyphs(const std::string& script)
{
    // There is always a first page, even for an empty script. Only A to Z count as glyphs and each
    // '$' opens a page: "AB$C" gives 2 and 1.
    std::vector<size_t> pages(1, 0);
    for (char c : script) {
        if (c >= 'A' && c <= 'Z') {
            ++pages.back();
        } else if (c == '$') {
            pages.push_back(0);
        }
    }
    return pages;
}

// A row has one event cell, so a second call on the same row replaces the first; events that fall
// together must be joined in one mask.
void put_event(Pattern& pattern, int row, uint8_t mask)
{
    Cell& c = pattern[row][EVENT_CHANNEL];
    c.command = CMD_DEMO_EVENT;
    c.info = mask;
}

// The events that play `script` to its end: a text pass per page in a copy
// of a pattern the song plays, from the last pass of the song back, spread
// evenly; a beat on each note of one channel and the next texture at the
// start of every other pass.
std::string add_events(Song& song, const std::string& script, Tally& changes)
{
    const std::vector<size_t> pages = page_glyphs(script);
    // The song is walked anew, since folding the tempo may have changed the order list and the
    // patterns.
    const std::vector<Pass> passes = walk(song);
    const size_t n = passes.size(), p = pages.size();
    if (n < p) {
        return format("the song plays %zu pattern passes for the script's %zu pages; each page takes one", n, p);
    }
    std::vector<bool> text(n, false);
    std::set<size_t> text_orders;
    for (size_t k = 0; k < p; ++k) {
        // The pages' passes are spread so that the last page falls on the last pass: 10 passes and
        // 3 pages give passes 2, 5 and 9. As there are at least as many passes as pages, no two
        // pages get the same one.
        const size_t at = (k + 1) * n / p - 1;
        const Pass& pass = passes[at];
        // The last page needs one more EV_GLYPH, for the script's end mark.
        const size_t wanted = pages[k] + (k + 1 == p ? 1 : 0);
        // The first and last rows are taken by EV_PAGE and EV_RESUME, so a full pass of 64 rows
        // has room for 62 glyphs.
        if (pass.rows < 2 || wanted > static_cast<size_t>(pass.rows - 2)) {
            return format("page %zu has %zu glyphs%s; the pass at order %zu that shows it has room for %d", k + 1,
                          pages[k], k + 1 == p ? " and its end mark" : "", pass.order, std::max(pass.rows - 2, 0));
        }
        // Two passes can go through the same order, and an order can name only one pattern, so it
        // cannot show two pages.
        if (!text_orders.insert(pass.order).second || song.patterns.size() >= 255) {
            return "the song has too few distinct passes to give each page its own";
        }
        text[at] = true;
        Pattern copy = song.patterns[pass.pattern] ? *song.patterns[pass.pattern] : Pattern{};
        put_event(copy, 0, EV_PAGE);
        for (size_t g = 0; g < wanted; ++g) {
            // Ten glyphs over 64 rows go to rows 1, 7, 13 and so on up to 56. Because wanted is at
            // most rows - 2, each glyph gets a row of its own before the last.
            put_event(copy, 1 + static_cast<int>(g * static_cast<size_t>(pass.rows - 2) / wanted), EV_GLYPH);
        }
        // Placed on the last row that is played, which is the one with the B or C if the pass
        // leaves early.
        put_event(copy, pass.rows - 1, EV_RESUME);
        // Only this order is pointed at the copy; other orders that play the original pattern keep
        // it free of text events.
        song.orders[pass.order] = static_cast<uint8_t>(song.patterns.size());
        song.patterns.push_back(copy);
        changes.add(format("page %zu: a text pass at order %zu, a copy of pattern %u with EV_PAGE on its first row, "
                           "%zu EV_GLYPH spread over its rows and EV_RESUME on its last",
                           k + 1, pass.order, pass.pattern, wanted));
    }
    // The beat: the channel whose notes come nearest to 8 a pass.
    std::array<size_t, HEARD> notes{};
    size_t music_passes = 0;
    std::set<uint8_t> music;
    for (size_t k = 0; k < n; ++k) {
        // Text passes keep just their own events, so they neither count towards the beat nor
        // receive one.
        if (text[k] || !song.patterns[passes[k].pattern]) {
            continue;
        }
        ++music_passes;
        // A set, because a pattern played in several passes gets its events once, while its notes
        // are counted for each pass.
        music.insert(passes[k].pattern);
        for (int row = 0; row < passes[k].rows; ++row) {
            for (int ch = 0; ch < HEARD; ++ch) {
                notes[ch] += (*song.patterns[passes[k].pattern])[row][ch].note >= 0 ? 1 : 0;
            }
        }
    }
    int beat = -1;
    double best = 0;
    for (int ch = 0; ch < HEARD && music_passes > 0; ++ch) {
        const double per_pass = static_cast<double>(notes[ch]) / static_cast<double>(music_passes);
        // The distance is a ratio and treats both sides alike: 4 and 16 notes a pass are both 2
        // away from 8. The floor of 0.01 avoids a division by zero for a silent channel.
        const double distance = per_pass > 8 ? per_pass / 8 : 8 / std::max(per_pass, 0.01);
        // Channels with fewer than 2 notes a pass are too sparse for a beat. The strict comparison
        // leaves a tie to the lower channel.
        if (per_pass >= 2 && (beat < 0 || distance < best)) {
            beat = ch;
            best = distance;
        }
    }
    for (uint8_t number : music) {
        Pattern& pattern = *song.patterns[number];
        put_event(pattern, 0, EV_BEAT | EV_NEXT_TEXTURE);
        for (int row = 1; row < ROWS; ++row) {
            // Note cuts give no beat. If no channel qualified, every eighth row gets one instead.
            if (beat >= 0 ? pattern[row][beat].note >= 0 && pattern[row][beat].note != 0xFE : row % 8 == 0) {
                put_event(pattern, row, EV_BEAT);
            }
        }
    }
    if (!music.empty()) {
        changes.add(beat >= 0 ? format("EV_BEAT on each note of channel %d and EV_NEXT_TEXTURE with a beat at the "
                                       "start of every other pass",
                                       beat)
                              : std::string("EV_BEAT every 8 rows and EV_NEXT_TEXTURE with a beat at the start of "
                                            "every other pass"));
    }
    return "";
}

}  // namespace

// Returns an empty string on success and the fault otherwise. The result is reset at the start and
// its lists are filled only at the very end, so a failed import leaves it empty.
std::string import_music(const uint8_t* data, size_t size, const MusicOptions& options, MusicImport& result)
{
    result = MusicImport{};
    Song song;
    std::vector<std::string> cut;
    std::string fault = read_s3m(data, size, song, &cut);
    if (!fault.empty()) {
        return fault;
    }
    Tally changes, otherwise;
    for (const std::string& line : cut) {
        changes.add(line + ": read as far as it goes");
    }
    // Done before the passes, since walk and fold_tempo take this speed as the state the song
    // begins in.
    if (song.speed == 0 || song.speed == 255) {
        changes.add(format("initial speed %u made 6", song.speed));
        song.speed = 6;
    }
    mend_orders(song, changes);
    mend_channels(song, changes);
    for (auto& slot : song.patterns) {
        if (slot) {
            for (Row& row : *slot) {
                for (Cell& c : row) {
                    // Runs after the channels are settled, so cells of dropped channels are not
                    // reported a second time.
                    mend_cell(c, song, options.script.has_value(), changes);
                }
            }
        }
    }
    // Must follow mend_cell, as the notes that are left decide which samples are kept.
    mend_instruments(song, changes);
    fault = fold_tempo(song, changes, otherwise);
    // Events come after the folding, because the copies made for text passes must already hold the
    // final speeds.
    if (fault.empty() && options.script) {
        fault = add_events(song, *options.script, changes);
    }
    if (fault.empty()) {
        fault = fit_samples(song, changes);
        // Halving a sample changes the rate its notes' periods are worked out from, so the periods
        // can be checked only when the rates are final.
        mend_periods(song, changes);
    }
    if (!fault.empty()) {
        return fault;
    }
    result.module = write_s3m(song);
    // What the checks still find: nothing the demo cannot play, and what it
    // plays otherwise.
    const assetio::ModuleFindings found = assetio::inspect_module(result.module.data(), result.module.size());
    // The written bytes are judged, not the Song, so a mistake in writing shows up too. The module
    // is cleared so that a caller who overlooks the fault does not get an unplayable one.
    if (!found.faults.empty()) {
        result.module.clear();
        return "the module made still does not play: " + found.faults.front();
    }
    // Checks the finished events against the script itself, independently of the counting done in
    // add_events.
    if (options.script) {
        const std::string misfit =
            assetio::check_fit(result.module.data(), result.module.size(),
                               reinterpret_cast<const uint8_t*>(options.script->data()), options.script->size());
        if (!misfit.empty()) {
            result.module.clear();
            return "the events added do not fit the script: " + misfit;
        }
    }
    result.changes = changes.lines();
    result.otherwise = otherwise.lines();
    result.otherwise.insert(result.otherwise.end(), found.warnings.begin(), found.warnings.end());
    return "";
}

}  // namespace importer
