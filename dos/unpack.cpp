/*
 * Expands the stream in one forward pass with two cursors: each flag byte governs up to eight
 * items, and matches copy from output already written. A bad match returns false at once, leaving
 * what was written so far.
 */
#include "unpack.h"

bool lz_unpack(uint8_t* out, uint32_t out_bytes, const uint8_t* packed, uint32_t packed_bytes)
{
    const uint8_t* in = packed;
    const uint8_t* const in_end = packed + packed_bytes;
    uint8_t* const out_start = out;
    uint8_t* const out_end = out + out_bytes;
    while (out < out_end && in < in_end) {
        uint8_t flags = *in++;
        for (uint8_t item = 0; item < 8 && out < out_end && in < in_end; ++item, flags >>= 1) {
            if (flags & 1) {
                *out++ = *in++;
                continue;
            }
            if (in_end - in < 2) {
                return false;
            }
            const uint8_t high = *in++;
            const uint8_t low = *in++;
            // Bytes F0 04 give length field 15, so 18 so far; following bytes FF 02 add 257,
            // making 275, at distance 5.
            uint32_t length = (high >> 4) + LZ_MIN_MATCH;
            if ((high >> 4) == LZ_SHORT_LENGTHS) {
                uint8_t more;
                do {
                    if (in == in_end) {
                        return false;
                    }
                    more = *in++;
                    length += more;
                } while (more == 255);
            }
            const uint32_t distance = (uint32_t{high & 0x0Fu} << 8 | low) + 1;
            if (distance > static_cast<uint32_t>(out - out_start)) {
                return false;
            }
            // Never past the end, whatever the stream says: a stream
            // that would overrun is damaged.
            if (length > static_cast<uint32_t>(out_end - out)) {
                return false;
            }
            const uint8_t* from = out - distance;
            // Must go byte by byte forward: at distance 1, each byte read is the one just written.
            for (uint32_t i = 0; i < length; ++i) {
                *out++ = *from++;
            }
        }
    }
    // Leftover input fails as well as output left short.
    return out == out_end && in == in_end;
}
