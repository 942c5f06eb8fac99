/*
 * Lays out a whole S3M module in one zero-filled buffer of the requested size. The header tables
 * come first and fix where the instrument headers start; patterns then go to paragraphs chosen by
 * the caller, while samples are stacked down from the end of the file. The two sides meet in the
 * middle, so sample positions are settled and checked against the last pattern before any sample
 * byte is copied. Pointers are stored as offsets divided by 16, which is why the parts they name
 * start on multiples of 16.
 */
#include "s3m_writer.h"

#include "tools/assetio/s3m_bytes.h"

#include <stdexcept>
#include <string>

namespace gen {

namespace {

using assetio::put16;
using assetio::put32;

size_t align16(size_t v) { return (v + 15) & ~static_cast<size_t>(15); }

}  // namespace

std::vector<uint8_t> pack_pattern(const Pattern& pattern)
{
    std::vector<uint8_t> out;
    for (const auto& row : pattern) {
        for (int ch = 0; ch < CHANNELS; ++ch) {
            const Cell& c = row[ch];
            // Only NO_NOTE turns into -1; NOTE_CUT goes through as an ordinary note value.
            assetio::put_entry(out, ch, c.note != NO_NOTE ? c.note : -1, c.instrument, c.volume, c.command, c.info);
        }
        // Readers count rows by this zero byte, so a row without notes needs it too.
        out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> write_s3m(const ModuleFile& m)
{
    const size_t ord_num = m.orders.size();
    const size_t ins_num = m.instruments.size();
    const size_t pat_num = m.patterns.size();
    // The buffer never grows, and whatever is not written below stays zero: gaps between parts,
    // empty instrument slots and the parapointers of absent patterns.
    std::vector<uint8_t> f(m.file_size, 0);

    // Header. The title and every other name stay zero.
    f[0x1C] = 0x1A;
    f[0x1D] = 16;  // S3M module
    put16(f, 0x20, static_cast<uint32_t>(ord_num));
    put16(f, 0x22, static_cast<uint32_t>(ins_num));
    put16(f, 0x24, static_cast<uint32_t>(pat_num));
    put16(f, 0x28, 0x1320);  // made with tracker version 3.20
    put16(f, 0x2A, 2);       // samples are unsigned
    f[0x2C] = 'S';
    f[0x2D] = 'C';
    f[0x2E] = 'R';
    f[0x2F] = 'M';
    f[0x30] = 64;  // global volume
    f[0x31] = m.speed;
    f[0x32] = m.tempo;
    f[0x33] = 0xB0;  // stereo, master volume 48
    f[0x35] = 0xFC;  // a default pan table follows the parapointers
    for (int ch = 0; ch < 32; ++ch) {
        f[0x40 + ch] = m.channel_settings[ch];
    }

    size_t at = 0x60;
    for (uint8_t o : m.orders) {
        f[at++] = o;
    }
    const size_t instrument_paras_at = at;
    const size_t pattern_paras_at = instrument_paras_at + 2 * ins_num;
    const size_t pans_at = pattern_paras_at + 2 * pat_num;
    for (int ch = 0; ch < 32; ++ch) {
        // 0x20 marks the entry as a valid pan, with the position in the low four bits: pan 3 gives
        // 0x23. Disabled channels get 0.
        f[pans_at + ch] = m.channel_settings[ch] == 255 ? 0 : static_cast<uint8_t>(0x20 | (m.channel_pans[ch] & 15));
    }

    // Instrument headers, 80 bytes each, back to back.
    size_t headers_at = align16(pans_at + 32);
    for (size_t i = 0; i < ins_num; ++i) {
        put16(f, instrument_paras_at + 2 * i, static_cast<uint32_t>((headers_at + 80 * i) / 16));
    }
    const size_t headers_end = headers_at + 80 * ins_num;

    // Patterns at their paragraphs, in file order; each must end before the next part.
    size_t cursor = headers_end;
    for (size_t p = 0; p < pat_num; ++p) {
        if (!m.patterns[p]) {
            continue;  // parapointer 0: the loader reads the title's first word
        }
        const size_t off = static_cast<size_t>(m.pattern_paragraphs[p]) * 16;
        if (off < cursor) {
            throw std::logic_error("pattern " + std::to_string(p) + " overlaps the part before it");
        }
        const std::vector<uint8_t> packed = pack_pattern(*m.patterns[p]);
        // The stored length counts its own two bytes.
        const size_t length = packed.size() + 2;
        if (off + length > f.size()) {
            throw std::logic_error("pattern " + std::to_string(p) + " runs past the file");
        }
        put16(f, off, static_cast<uint32_t>(length));
        std::copy(packed.begin(), packed.end(), f.begin() + static_cast<std::ptrdiff_t>(off + 2));
        put16(f, pattern_paras_at + 2 * p, static_cast<uint32_t>(off / 16));
        cursor = off + length;
    }

    // Samples from the end of the file backwards, each on a paragraph.
    size_t end = f.size();
    std::vector<size_t> sample_at(ins_num, 0);
    // Going from the last slot to the first keeps the samples in slot order in the file.
    for (size_t i = ins_num; i-- > 0;) {
        const Instrument& ins = m.instruments[i];
        if (!ins.has_sample) {
            continue;
        }
        // Checked first because the unsigned subtraction below would wrap around.
        if (ins.data.size() > end) {
            throw std::logic_error("the samples do not fit the file");
        }
        // Rounding down leaves any spare bytes after the sample: 100 bytes ending at 53522 start
        // at 53408, and the last 14 bytes stay zero.
        const size_t start = (end - ins.data.size()) & ~static_cast<size_t>(15);
        sample_at[i] = start;
        end = start;
    }
    if (end < cursor) {
        throw std::logic_error("the samples overlap the patterns by " + std::to_string(cursor - end) + " bytes");
    }

    for (size_t i = 0; i < ins_num; ++i) {
        const Instrument& ins = m.instruments[i];
        const size_t h = headers_at + 80 * i;
        if (!ins.has_sample) {
            continue;  // Type 0: an empty slot, all zero
        }
        f[h] = 1;
        const size_t seg = sample_at[i] / 16;
        // The sample's paragraph number is split, bits 16 and up here and the low 16 bits in the
        // next field.
        f[h + 0x0D] = static_cast<uint8_t>(seg >> 16);
        put16(f, h + 0x0E, static_cast<uint32_t>(seg & 0xFFFF));
        put32(f, h + 0x10, static_cast<uint32_t>(ins.data.size()));
        put32(f, h + 0x14, ins.looped ? ins.loop_begin : 0);
        put32(f, h + 0x18, ins.looped ? ins.loop_end : 0);
        f[h + 0x1C] = ins.volume;
        f[h + 0x1F] = ins.looped ? 1 : 0;
        put32(f, h + 0x20, ins.c2spd);
        f[h + 0x4C] = 'S';
        f[h + 0x4D] = 'C';
        f[h + 0x4E] = 'R';
        f[h + 0x4F] = 'S';
        std::copy(ins.data.begin(), ins.data.end(), f.begin() + static_cast<std::ptrdiff_t>(sample_at[i]));
    }
    return f;
}

}  // namespace gen
