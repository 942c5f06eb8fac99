// The module loader: copies the S3M header, order list, parapointers and
// instrument headers into song_tables, uploads every sampled instrument's
// data into the card's DRAM as signed bytes, and locates each pattern's
// packed rows.
//
// The module is part of the program, so nothing is reported; but nothing is
// taken on trust either. Every read goes through module_byte (zeros past the
// image), counts are bounded by the tables' capacities, and an upload stops
// at the end of the image or of the card's memory, whichever comes first.
#include "player/module_image.h"
#include "player/player.h"
#include "sound/gf1.h"

namespace {

enum : uint16_t {
    S3M_ORDNUM = 0x20,
    S3M_INSNUM = 0x22,
    S3M_PATNUM = 0x24,
    S3M_ORDER_LIST = 0x60,
    EMPTY_PATTERN_BYTES = 0x42,  // the length word and 64 row ends
};

uint16_t at_most(uint16_t value, uint16_t limit) { return value < limit ? value : limit; }

// Parapointers and MemSeg count 16-byte paragraphs; the offset is formed in
// 16 bits, as every offset into the module is.
uint16_t paragraph_offset(uint16_t paragraphs) { return static_cast<uint16_t>(paragraphs << 4); }

void read_bytes(uint32_t offset, uint8_t* to, uint8_t count)
{
    for (uint8_t i = 0; i < count; ++i) {
        to[i] = module_byte(offset + i);
    }
}

void read_instrument_header(uint32_t at, InstrumentHeader& h)
{
    h.type = module_byte(at + 0x00);
    read_bytes(at + 0x01, h.file_name, sizeof h.file_name);
    h.memseg_high = module_byte(at + 0x0D);
    h.memseg = module_word(at + 0x0E);
    h.length = module_dword(at + 0x10);
    h.loop_beg = module_dword(at + 0x14);
    h.loop_end = module_dword(at + 0x18);
    h.vol = module_byte(at + 0x1C);
    h.reserved = module_byte(at + 0x1D);
    h.pack = module_byte(at + 0x1E);
    h.flags = module_byte(at + 0x1F);
    h.c2spd = module_dword(at + 0x20);
    read_bytes(at + 0x24, h.internal, sizeof h.internal);
    read_bytes(at + 0x30, h.sample_name, sizeof h.sample_name);
    read_bytes(at + 0x4C, h.signature, sizeof h.signature);
}

}  // namespace

void load_module()
{
    SongTables& t = song_tables;
    read_bytes(0, t.header, S3M_HEADER_BYTES);
    const uint16_t ord_num = module_word(S3M_ORDNUM);
    const uint16_t ins_num = module_word(S3M_INSNUM);
    const uint16_t pat_num = module_word(S3M_PATNUM);
    const uint16_t orders_kept = at_most(ord_num, ORDER_CAPACITY);
    const uint16_t instruments = at_most(ins_num, MAX_INSTRUMENT);
    const uint16_t patterns = at_most(pat_num, PATTERN_SLOTS);

    // The lists follow each other at their full lengths in the file, however
    // much of each the tables keep.
    uint32_t at = S3M_ORDER_LIST;
    for (uint16_t i = 0; i < orders_kept; ++i) {
        t.orders[i] = module_byte(at + i);
    }
    for (uint16_t i = orders_kept; i < sizeof t.orders; ++i) {
        t.orders[i] = ORDER_END;
    }
    at += ord_num;
    for (uint16_t i = 1; i <= instruments; ++i) {
        t.instrument_paras[i] = module_word(at + 2u * (i - 1u));
    }
    at += 2u * ins_num;
    for (uint16_t p = 0; p < patterns; ++p) {
        t.pattern_paras[p] = module_word(at + 2u * p);
    }

    // Samples go into DRAM back to back in instrument order; an instrument
    // without a sample takes no room and keeps sample address 0.
    for (uint16_t i = 1; i <= instruments; ++i) {
        InstrumentHeader& h = t.instruments[i];
        read_instrument_header(paragraph_offset(t.instrument_paras[i]), h);
        if (h.type == INSTRUMENT_SAMPLED) {
            t.sample_addrs[i] = t.dram_next;
            upload_sample(paragraph_offset(h.memseg), static_cast<uint16_t>(h.length));
        }
    }

    // A pattern's length word counts itself and its rows; 42h is 64 empty
    // rows, which the player plays from an offset of 0 without reading.
    for (uint16_t p = 0; p < patterns; ++p) {
        const uint16_t off = paragraph_offset(t.pattern_paras[p]);
        if (module_word(off) > EMPTY_PATTERN_BYTES) {
            t.pattern_offsets[p] = uint32_t{off} + 2;
        }
    }
}

// The file holds unsigned 8-bit samples and the card plays signed ones:
// flipping the top bit turns one into the other. One gf1_poke per byte.
void upload_sample(uint16_t source, uint16_t count)
{
    const uint32_t in_image = source < asset_image.module_length ? uint32_t{asset_image.module_length} - source : 0;
    const uint32_t on_card = song_tables.dram_next < GF1_DRAM_BYTES ? GF1_DRAM_BYTES - song_tables.dram_next : 0;
    uint32_t n = count;
    if (n > in_image) {
        n = in_image;
    }
    if (n > on_card) {
        n = on_card;
    }
    const uint32_t a = song_tables.dram_next;
    for (uint32_t k = 0; k < n; ++k) {
        gf1_poke(a + k, static_cast<uint8_t>(asset_image.module[source + k] ^ 0x80));
    }
    song_tables.dram_next += n;
}
