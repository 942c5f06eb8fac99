// Greedy LZ packing with hash chains over the last 4096 bytes.
#include "tools/lz_pack.h"

#include "unpack.h"

#include <algorithm>

namespace {

constexpr uint32_t HASH_BITS = 15;
constexpr uint32_t NO_POSITION = UINT32_MAX;
constexpr uint32_t MAX_CHAIN = 256;

uint32_t hash3(const uint8_t* p)
{
    return ((uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]) * 2654435761u) >> (32 - HASH_BITS);
}

class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

    // Items go into the current group; a new group's flag byte is placed
    // when its first item comes.
    void literal(uint8_t byte)
    {
        begin_item(true);
        out_.push_back(byte);
    }

    void match(uint32_t distance, uint32_t length)
    {
        begin_item(false);
        const uint32_t field = std::min<uint32_t>(length - LZ_MIN_MATCH, LZ_SHORT_LENGTHS);
        const uint32_t offset = distance - 1;
        out_.push_back(static_cast<uint8_t>(field << 4 | offset >> 8));
        out_.push_back(static_cast<uint8_t>(offset & 0xFF));
        if (field == LZ_SHORT_LENGTHS) {
            uint32_t rest = length - LZ_MIN_MATCH - LZ_SHORT_LENGTHS;
            while (rest >= 255) {
                out_.push_back(255);
                rest -= 255;
            }
            out_.push_back(static_cast<uint8_t>(rest));
        }
    }

private:
    void begin_item(bool is_literal)
    {
        if (item_ == 8) {
            item_ = 0;
        }
        if (item_ == 0) {
            flag_at_ = out_.size();
            out_.push_back(0);
        }
        if (is_literal) {
            out_[flag_at_] = static_cast<uint8_t>(out_[flag_at_] | 1u << item_);
        }
        ++item_;
    }

    std::vector<uint8_t>& out_;
    size_t flag_at_ = 0;
    uint32_t item_ = 0;
};

}  // namespace

LzPacked lz_pack(const uint8_t* data, size_t size)
{
    LzPacked result;
    Writer writer(result.bytes);
    std::vector<uint32_t> head(size_t{1} << HASH_BITS, NO_POSITION);
    std::vector<uint32_t> previous(size, NO_POSITION);
    // Output written and input consumed, item by item, for the slack: the
    // unpacker reads a whole item before it writes any of its bytes.
    int64_t worst_lead = 0;
    auto note_item = [&](size_t produced_after) {
        const int64_t consumed = static_cast<int64_t>(result.bytes.size());
        worst_lead = std::max(worst_lead, static_cast<int64_t>(produced_after) - consumed);
    };
    auto insert = [&](size_t at) {
        if (at + LZ_MIN_MATCH <= size) {
            const uint32_t h = hash3(data + at);
            previous[at] = head[h];
            head[h] = static_cast<uint32_t>(at);
        }
    };

    size_t at = 0;
    while (at < size) {
        uint32_t best_length = 0;
        uint32_t best_distance = 0;
        if (at + LZ_MIN_MATCH <= size) {
            uint32_t candidate = head[hash3(data + at)];
            for (uint32_t chain = 0; candidate != NO_POSITION && chain < MAX_CHAIN; ++chain) {
                const size_t distance = at - candidate;
                if (distance > LZ_WINDOW) {
                    break;
                }
                uint32_t length = 0;
                while (at + length < size && data[candidate + length] == data[at + length]) {
                    ++length;
                }
                if (length > best_length) {
                    best_length = length;
                    best_distance = static_cast<uint32_t>(distance);
                }
                candidate = previous[candidate];
            }
        }
        if (best_length >= LZ_MIN_MATCH) {
            writer.match(best_distance, best_length);
            for (uint32_t i = 0; i < best_length; ++i) {
                insert(at + i);
            }
            at += best_length;
        } else {
            writer.literal(data[at]);
            insert(at);
            ++at;
        }
        note_item(at);
    }
    // In place, the stream ends at out + size + slack, so byte k of it sits
    // at out + size + slack - packed + k; the write of output byte j - 1
    // must stay below the first byte not yet read.
    const int64_t needed = worst_lead - (static_cast<int64_t>(size) - static_cast<int64_t>(result.bytes.size()));
    result.slack = static_cast<uint32_t>(std::max<int64_t>(needed, 0));
    return result;
}
