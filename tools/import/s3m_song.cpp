/*
 * Reads an S3M file into a Song and writes a Song back as a compact S3M of at most 65,535 bytes.
 * In between, samples are signed 16-bit mono frames and patterns are grids of cells, whatever the
 * file held. Reading keeps going past damaged instruments and patterns, which stay in their places
 * so that numbers still match, and notes them in `cut`. Writing first has lay_out settle where
 * each part goes, then fills those places; the size query uses the same layout and so agrees with
 * the bytes written.
 */
#include "tools/import/s3m_song.h"

#include "tools/assetio/s3m_bytes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace importer {

namespace {

constexpr size_t HEADER_BYTES = 0x60;
constexpr size_t INSTRUMENT_BYTES = 80;
constexpr uint8_t FLAG_LOOP = 1, FLAG_STEREO = 2, FLAG_16BIT = 4;
constexpr uint8_t PAN_TABLE_MARK = 0xFC;
// The length word plus one zero byte, the row end, for each row.
constexpr uint16_t EMPTY_PATTERN_BYTES = 2 + ROWS;

// Little-endian: bytes 34h 12h give 1234h. Nothing is checked here, so callers must know that both
// bytes lie inside the file.
uint16_t word_at(const uint8_t* d, size_t at) { return static_cast<uint16_t>(d[at] | d[at + 1] << 8); }
uint32_t dword_at(const uint8_t* d, size_t at)
{
    return word_at(d, at) | static_cast<uint32_t>(word_at(d, at + 2)) << 16;
}

using assetio::put16;
using assetio::put32;

// Rounds up to a multiple of 16 (61h becomes 70h, 70h stays). The file points at its parts in
// units of 16 bytes, so no other offset can be expressed.
size_t align16(size_t v) { return (v + 15) & ~size_t{15}; }

// The rows of a pattern from `pos`: up to 64 row ends, never past `size`.
// False when the file ends first.
bool read_rows(const uint8_t* d, size_t size, size_t pos, Pattern& pattern)
{
    // Past the end it yields 0 and clears `ok`. That 0 looks like a row end, so the row loop stops
    // as well, and `ok` tells the two apart.
    auto next = [&](bool& ok) -> uint8_t {
        if (pos >= size) {
            ok = false;
            return 0;
        }
        return d[pos++];
    };
    bool ok = true;
    for (int row = 0; row < ROWS && ok; ++row) {
        for (;;) {
            const uint8_t what = next(ok);
            if (what == 0) {
                break;
            }
            Cell c;
            // The bits say which bytes follow, in this order, and the low five give the channel:
            // 61h means note, instrument and volume for channel 1. Fields without their bit keep
            // the Cell's defaults.
            if (what & 0x20) {
                c.note = next(ok);
                c.instrument = next(ok);
            }
            if (what & 0x40) {
                c.volume = next(ok);
            }
            if (what & 0x80) {
                c.command = next(ok);
                c.info = next(ok);
            }
            // An entry cut off halfway is dropped; those read before it stay in the pattern.
            if (!ok) {
                break;
            }
            // A second entry for the same channel in a row replaces the first.
            pattern[row][what & 0x1F] = c;
        }
    }
    return ok;
}

// The packed rows of a pattern: per row its entries, then 00h.
std::vector<uint8_t> pack(const Pattern& pattern)
{
    std::vector<uint8_t> out;
    for (const Row& row : pattern) {
        for (int ch = 0; ch < CHANNELS; ++ch) {
            const Cell& c = row[ch];
            assetio::put_entry(out, ch, c.note, c.instrument, c.volume, c.command, c.info);
        }
        // Written for rows without entries too, because read_rows counts rows by these zeros.
        // Packed data is therefore never empty, which write_s3m relies on.
        out.push_back(0);
    }
    return out;
}

bool is_empty(const Pattern& pattern)
{
    return std::all_of(pattern.begin(), pattern.end(), [](const Row& row) {
        return std::all_of(row.begin(), row.end(), [](const Cell& c) { return c.empty(); });
    });
}

// The parts of the written file, in file order.
struct Layout {
    size_t orders = 0;  // order bytes written, the end marker and an even count included
    size_t headers_at = 0;
    size_t empty_at = 0;  // the shared empty pattern, or 0
    // A byte offset for every pattern; patterns without content all hold empty_at.
    std::vector<size_t> pattern_at;
    // Left empty for a pattern that uses the shared copy, which is how write_s3m knows to skip it.
    std::vector<std::vector<uint8_t>> packed;
    // 0 for instruments that carry no sample.
    std::vector<size_t> sample_at;
    size_t size = 0;
};

// Places header, orders, pointers, pan table, instrument headers, patterns and samples in that
// order. It sets no upper limit on the size; write_s3m does that.
Layout lay_out(const Song& song)
{
    Layout l;
    l.orders = song.orders.size();
    // Five orders without an end marker take six bytes; five that end in one are padded to six by
    // the evening-up that follows.
    if (l.orders == 0 || song.orders.back() != ORDER_END) {
        ++l.orders;
    }
    l.orders += l.orders % 2;
    const size_t ins_num = song.instruments.size(), pat_num = song.patterns.size();
    // The 32 is the pan table. With 6 orders, 4 instruments and 3 patterns the sum is 96 + 6 + 8 +
    // 6 + 32 = 148, rounded up to 160.
    l.headers_at = align16(HEADER_BYTES + l.orders + 2 * ins_num + 2 * pat_num + 32);
    // An instrument header is 80 bytes, five units of 16, so the headers and what follows them
    // stay aligned without rounding.
    size_t at = l.headers_at + INSTRUMENT_BYTES * ins_num;
    l.pattern_at.assign(pat_num, 0);
    l.packed.resize(pat_num);
    for (size_t p = 0; p < pat_num; ++p) {
        if (!song.patterns[p] || is_empty(*song.patterns[p])) {
            // The first pattern without content makes room for the shared copy, later ones reuse
            // it. 0 can stand for "none yet" because the file header lies there.
            if (l.empty_at == 0) {
                l.empty_at = at;
                at = align16(at + EMPTY_PATTERN_BYTES);
            }
            l.pattern_at[p] = l.empty_at;
            continue;
        }
        l.packed[p] = pack(*song.patterns[p]);
        l.pattern_at[p] = at;
        at = align16(at + 2 + l.packed[p].size());
    }
    l.sample_at.assign(ins_num, 0);
    for (size_t i = 0; i < ins_num; ++i) {
        if (song.instruments[i].type == 1) {
            l.sample_at[i] = at;
            // One byte per frame, since samples are written as 8-bit mono.
            at = align16(at + song.instruments[i].frames.size());
        }
    }
    l.size = at;
    return l;
}

}  // namespace

// Rounds to the nearest 8-bit step, then moves silence to 128. The clamp is for the top end: 32767
// rounds to 128, one too many, and comes out as 255; -32768 comes out as 0.
uint8_t to_unsigned_8bit(int16_t frame)
{
    const int v = (frame + 128) >> 8;
    return static_cast<uint8_t>(std::clamp(v, -128, 127) + 128);
}

// Returns "" or the fault; after a fault `song` may be partly filled. `cut` may be null, and then
// damage is passed over without a note. Its messages count instruments from 1 and patterns from 0.
std::string read_s3m(const uint8_t* d, size_t size, Song& song, std::vector<std::string>* cut)
{
    song = Song{};
    if (size < HEADER_BYTES || std::memcmp(d + 0x2C, "SCRM", 4) != 0) {
        return "not an S3M module (no SCRM mark at byte 44)";
    }
    const size_t ord_num = word_at(d, 0x20), ins_num = word_at(d, 0x22), pat_num = word_at(d, 0x24);
    if (ord_num > 256 || ins_num > 99 || pat_num > 256) {
        return "OrdNum, InsNum or PatNum is beyond what S3M allows (256, 99, 256)";
    }
    const size_t paras = HEADER_BYTES + ord_num;
    const size_t pans_at = paras + 2 * ins_num + 2 * pat_num;
    // From here on the order list and both pointer tables can be read unchecked. The pan table
    // after them is optional and is tested on its own.
    if (pans_at > size) {
        return "the order list and parapointers run past the end of the file";
    }
    std::copy(d, d + 28, song.title.begin());
    song.speed = d[0x31];
    song.tempo = d[0x32];
    song.global_volume = d[0x30];
    song.master = d[0x33];
    song.signed_samples = word_at(d, 0x2A) == 1;
    std::copy(d + 0x40, d + 0x60, song.settings.begin());
    // -1 stands for a channel to which the file gives no pan. Bit 20h marks an entry as set, so
    // 2Ch gives pan 12 and 0Ch leaves the -1.
    song.pans.fill(-1);
    if (d[0x35] == PAN_TABLE_MARK && pans_at + 32 <= size) {
        for (int ch = 0; ch < CHANNELS; ++ch) {
            if (d[pans_at + ch] & 0x20) {
                song.pans[ch] = static_cast<int8_t>(d[pans_at + ch] & 0x0F);
            }
        }
    }
    song.orders.assign(d + HEADER_BYTES, d + paras);
    auto note_cut = [&](const std::string& what) {
        if (cut != nullptr) {
            cut->push_back(what);
        }
    };
    for (size_t i = 0; i < ins_num; ++i) {
        // Added before any check, so that an instrument with a bad header still takes up its
        // number and the cells' instrument numbers keep their meaning.
        Instrument& ins = song.instruments.emplace_back();
        const size_t h = word_at(d, paras + 2 * i) * size_t{16};
        if (h + INSTRUMENT_BYTES > size) {
            note_cut("instrument " + std::to_string(i + 1) + "'s header lies outside the file");
            continue;
        }
        ins.type = d[h];
        std::copy(d + h + 1, d + h + 13, ins.file_name.begin());
        std::copy(d + h + 0x30, d + h + 0x4C, ins.name.begin());
        ins.volume = d[h + 0x1C];
        const uint8_t flags = d[h + 0x1F];
        ins.looped = (flags & FLAG_LOOP) != 0;
        ins.loop_begin = dword_at(d, h + 0x14);
        ins.loop_end = dword_at(d, h + 0x18);
        ins.c2spd = dword_at(d, h + 0x20);
        ins.sixteen_bit = (flags & FLAG_16BIT) != 0;
        ins.stereo = (flags & FLAG_STEREO) != 0;
        // Other types keep their names and settings but get no frames.
        if (ins.type != 1) {
            continue;
        }
        // A 24-bit pointer in units of 16 bytes, its high byte stored ahead of the low word: 00h,
        // then 34h 12h, gives 1234h * 16 = 12340h.
        const size_t source = (size_t{d[h + 0x0D]} << 16 | word_at(d, h + 0x0E)) * 16;
        const size_t length = dword_at(d, h + 0x10);
        const size_t width = ins.sixteen_bit ? 2 : 1;
        const size_t channels = ins.stereo ? 2 : 1;
        // Tested before the frames are allocated, as the length comes straight from the file.
        // Unlike a sample that is merely cut short, this ends the import.
        if (length > (size_t{1} << 24)) {
            return "instrument " + std::to_string(i + 1) + "'s sample claims " + std::to_string(length) + " frames";
        }
        ins.frames.assign(length, 0);
        size_t short_by = 0;
        for (size_t f = 0; f < length; ++f) {
            int mixed = 0;
            for (size_t c = 0; c < channels; ++c) {
                // Stereo samples store one whole channel after the other, and the length counts
                // frames per channel. With 1000 frames of 16 bits, frame 10 of the second channel
                // lies (1000 + 10) * 2 = 2020 bytes in.
                const size_t at = source + (c * length + f) * width;
                // Frames beyond the end of the file add nothing to the mix, so the sample keeps
                // its length and its loop points, with silence for the missing part.
                if (at + width > size) {
                    ++short_by;
                    continue;
                }
                int v = width == 2 ? static_cast<int>(word_at(d, at)) : static_cast<int>(d[at]) << 8;
                // Flipping the top bit turns unsigned into signed: an 8-bit 80h, widened to 8000h,
                // becomes 0, and FFh becomes 7F00h.
                if (!song.signed_samples) {
                    v ^= 0x8000;
                }
                mixed += static_cast<int16_t>(v);
            }
            // The mean rather than the sum, so two loud channels still fit in 16 bits.
            ins.frames[f] = static_cast<int16_t>(mixed / static_cast<int>(channels));
        }
        if (short_by > 0) {
            note_cut("instrument " + std::to_string(i + 1) + "'s sample runs past the end of the file");
        }
    }
    for (size_t p = 0; p < pat_num; ++p) {
        auto& slot = song.patterns.emplace_back();
        const uint16_t para = word_at(d, paras + 2 * ins_num + 2 * p);
        if (para == 0) {
            continue;  // no stored data: 64 empty rows
        }
        const size_t off = para * size_t{16};
        // Created before reading, so a pattern that breaks off keeps the rows read so far. The
        // stored length word at `off` is skipped; the row ends decide where the pattern stops.
        slot.emplace();
        if (off + 2 > size || !read_rows(d, size, off + 2, *slot)) {
            note_cut("pattern " + std::to_string(p) + " runs past the end of the file");
        }
    }
    return "";
}

// Gives the size even above the limit at which write_s3m throws. Each call packs all patterns
// anew.
size_t s3m_size(const Song& song) { return lay_out(song).size; }

std::vector<uint8_t> write_s3m(const Song& song)
{
    const Layout l = lay_out(song);
    // Checked before anything is allocated or written.
    if (l.size > 0xFFFF) {
        throw std::length_error("the module takes " + std::to_string(l.size) + " bytes");
    }
    const size_t ins_num = song.instruments.size(), pat_num = song.patterns.size();
    // The zeros matter: padding, the shared pattern's row ends and header fields not set below are
    // left as they are.
    std::vector<uint8_t> f(l.size, 0);
    std::copy(song.title.begin(), song.title.end(), f.begin());
    f[0x1C] = 0x1A;
    f[0x1D] = 16;
    put16(f, 0x20, static_cast<uint32_t>(l.orders));
    put16(f, 0x22, static_cast<uint32_t>(ins_num));
    put16(f, 0x24, static_cast<uint32_t>(pat_num));
    put16(f, 0x28, 0x1320);
    put16(f, 0x2A, 2);  // unsigned samples
    std::memcpy(f.data() + 0x2C, "SCRM", 4);
    f[0x30] = song.global_volume;
    f[0x31] = song.speed;
    f[0x32] = song.tempo;
    f[0x33] = song.master;
    f[0x35] = PAN_TABLE_MARK;
    std::copy(song.settings.begin(), song.settings.end(), f.begin() + 0x40);
    // Filled first and copied over next, so the end marker and the padding byte are what remains
    // after the song's own orders.
    std::fill(f.begin() + HEADER_BYTES, f.begin() + static_cast<std::ptrdiff_t>(HEADER_BYTES + l.orders), ORDER_END);
    std::copy(song.orders.begin(), song.orders.end(), f.begin() + HEADER_BYTES);
    const size_t ins_paras = HEADER_BYTES + l.orders, pat_paras = ins_paras + 2 * ins_num;
    const size_t pans_at = pat_paras + 2 * pat_num;
    // song.pans is not used here; the channel settings decide. Setting 12 gives 2Ch, and a setting
    // of 16 or more gives 0, an entry without a pan.
    for (int ch = 0; ch < CHANNELS; ++ch) {
        // The pan each channel's setting gives the player, for every other player too.
        f[pans_at + ch] = song.settings[ch] < 16 ? static_cast<uint8_t>(0x20 | (song.settings[ch] & 0x0F)) : 0;
    }
    for (size_t i = 0; i < ins_num; ++i) {
        const Instrument& ins = song.instruments[i];
        const size_t h = l.headers_at + INSTRUMENT_BYTES * i;
        put16(f, ins_paras + 2 * i, static_cast<uint32_t>(h / 16));
        // Any type but 1 becomes an empty slot that keeps only its names, so the instruments after
        // it keep their numbers.
        f[h] = ins.type == 1 ? 1 : 0;
        std::copy(ins.file_name.begin(), ins.file_name.end(), f.begin() + static_cast<std::ptrdiff_t>(h + 1));
        std::copy(ins.name.begin(), ins.name.end(), f.begin() + static_cast<std::ptrdiff_t>(h + 0x30));
        if (ins.type != 1) {
            continue;
        }
        // Exact, because lay_out aligned the offset. The three bytes are split the way read_s3m
        // joins them.
        const size_t seg = l.sample_at[i] / 16;
        f[h + 0x0D] = static_cast<uint8_t>(seg >> 16);
        put16(f, h + 0x0E, static_cast<uint32_t>(seg & 0xFFFF));
        put32(f, h + 0x10, static_cast<uint32_t>(ins.frames.size()));
        put32(f, h + 0x14, ins.looped ? ins.loop_begin : 0);
        put32(f, h + 0x18, ins.looped ? ins.loop_end : 0);
        f[h + 0x1C] = ins.volume;
        // The stereo and 16-bit flags are left out even if the source had them, since the frames
        // are already mono and go out as one byte each.
        f[h + 0x1F] = ins.looped ? FLAG_LOOP : 0;
        put32(f, h + 0x20, ins.c2spd);
        std::memcpy(f.data() + h + 0x4C, "SCRS", 4);
        for (size_t k = 0; k < ins.frames.size(); ++k) {
            f[l.sample_at[i] + k] = to_unsigned_8bit(ins.frames[k]);
        }
    }
    // With no shared pattern the offset is 0, and writing there would overwrite the title.
    if (l.empty_at != 0) {
        put16(f, l.empty_at, EMPTY_PATTERN_BYTES);  // 64 row ends follow, zero already
    }
    for (size_t p = 0; p < pat_num; ++p) {
        // Never 0, even for a pattern the song has no data for, so reading the file back gives
        // that pattern as empty rows rather than as absent.
        put16(f, pat_paras + 2 * p, static_cast<uint32_t>(l.pattern_at[p] / 16));
        if (l.packed[p].empty()) {
            continue;
        }
        // The stored length counts its own two bytes: 200 packed bytes are written as 202.
        put16(f, l.pattern_at[p], static_cast<uint32_t>(2 + l.packed[p].size()));
        std::copy(l.packed[p].begin(), l.packed[p].end(), f.begin() + static_cast<std::ptrdiff_t>(l.pattern_at[p] + 2));
    }
    return f;
}

}  // namespace importer
