// The module fuzzer's own mutations, which know the module's layout. Byte
// mutations of a whole module almost never land in its patterns (the
// samples fill most of the file) and almost always break the header's counts
// or a parapointer when they do; so most of the player's commands, note
// kinds and instrument fields were never met. Here an input is read as a
// module (header, order list, instruments with their samples, patterns as
// rows of entries), one part of it is changed, and it is written out again
// with counts, parapointers and MemSegs that match where everything lies.
// One mutation in eight is still a plain byte mutation of the whole input,
// and one in sixteen cuts the written module short (most often inside its
// header, lists or instrument headers), which keeps reaching the
// inconsistent modules and every read past the image's end.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

enum : std::size_t {
    HEADER_BYTES = 0x60,
    INSTRUMENT_BYTES = 0x50,
    ROWS = 64,
    MAX_ORDERS = 255,
    MAX_INSTRUMENTS = 99,
    MAX_PATTERNS = 255,
    // Longer samples only make a run slower: every byte is an upload.
    MAX_SAMPLE_BYTES = 2048,
};

// The low five bits of an entry's first byte are the channel, the high three tell which fields
// follow: 0x61 is channel 1 with note, instrument and volume. A byte of 0 ends the row.
enum : std::uint8_t {
    ENTRY_CHANNEL = 0x1F,
    ENTRY_NOTE = 0x20,
    ENTRY_VOLUME = 0x40,
    ENTRY_COMMAND = 0x80,
};

// A field whose flag is missing from `what` is held but not written, so setting the flag later
// brings its value into the file.
struct Entry {
    std::uint8_t what = 0;
    std::uint8_t note = 0;
    std::uint8_t instrument = 0;
    std::uint8_t volume = 0;
    std::uint8_t command = 0;
    std::uint8_t info = 0;
};
using Row = std::vector<Entry>;
using Pattern = std::array<Row, ROWS>;

// The length and loop fields inside `head` need not agree with `sample`; write_module places the
// sample but leaves those fields as they are.
struct Instrument {
    std::array<std::uint8_t, INSTRUMENT_BYTES> head{};
    std::vector<std::uint8_t> sample;
};

struct Module {
    std::array<std::uint8_t, HEADER_BYTES> header{};
    std::vector<std::uint8_t> orders;
    std::vector<Instrument> instruments;
    std::vector<Pattern> patterns;
};

// Reads as the loader does: zeros past the end.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte(std::size_t at) const { return at < size_ ? data_[at] : 0; }
    std::uint16_t word(std::size_t at) const { return static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8); }
    std::size_t size() const { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

void put_word(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_dword(std::uint8_t* at, std::uint32_t value)
{
    put_word(at, value);
    put_word(at + 2, value >> 16);
}

// The packed rows from `at` to `end`; rows the data does not reach are empty.
Pattern read_pattern(const Reader& in, std::size_t at, std::size_t end)
{
    Pattern p;
    // `end` is tested only between entries, so the last entry's fields may be read from beyond it.
    // The bytes 21 40 02 00 give row 0 one entry on channel 1 with note 0x40 and instrument 2, and
    // the 00 moves on to row 1.
    for (std::size_t row = 0; row < ROWS && at < end;) {
        Entry e;
        e.what = in.byte(at++);
        if (e.what == 0) {
            ++row;
            continue;
        }
        if (e.what & ENTRY_NOTE) {
            e.note = in.byte(at++);
            e.instrument = in.byte(at++);
        }
        if (e.what & ENTRY_VOLUME) {
            e.volume = in.byte(at++);
        }
        if (e.what & ENTRY_COMMAND) {
            e.command = in.byte(at++);
            e.info = in.byte(at++);
        }
        p[row].push_back(e);
    }
    return p;
}

Module read_module(const std::uint8_t* data, std::size_t size)
{
    const Reader in(data, size);
    Module m;
    for (std::size_t i = 0; i < HEADER_BYTES; ++i) {
        m.header[i] = in.byte(i);
    }
    const std::size_t ord_num = in.word(0x20), ins_num = in.word(0x22), pat_num = in.word(0x24);
    std::size_t at = HEADER_BYTES;
    for (std::size_t i = 0; i < std::min<std::size_t>(ord_num, MAX_ORDERS); ++i) {
        m.orders.push_back(in.byte(at + i));
    }
    // The full count moves on, even when only 255 orders were kept: with 300 orders the
    // parapointers are at 0x60 + 300 = 0x18C.
    at += ord_num;
    const std::size_t instrument_paras = at;
    const std::size_t pattern_paras = at + 2 * ins_num;
    for (std::size_t i = 0; i < std::min<std::size_t>(ins_num, MAX_INSTRUMENTS); ++i) {
        const std::size_t head = std::size_t{in.word(instrument_paras + 2 * i)} << 4;
        Instrument ins;
        for (std::size_t k = 0; k < INSTRUMENT_BYTES; ++k) {
            ins.head[k] = in.byte(head + k);
        }
        const std::size_t source = std::size_t{in.word(head + 0x0E)} << 4;
        // Only the low word of the length is used. The copy also stops at the end of the input, so
        // a sample can be shorter than its head says.
        const std::size_t length = std::min<std::size_t>(in.word(head + 0x10), MAX_SAMPLE_BYTES);
        for (std::size_t k = 0; k < length && source + k < size; ++k) {
            ins.sample.push_back(in.byte(source + k));
        }
        m.instruments.push_back(std::move(ins));
    }
    for (std::size_t p = 0; p < std::min<std::size_t>(pat_num, MAX_PATTERNS); ++p) {
        const std::size_t off = std::size_t{in.word(pattern_paras + 2 * p)} << 4;
        // The length word counts itself: 0x42 at 0x200 puts the rows at 0x202 up to 0x242. A
        // length of 2 or less leaves no bytes and gives 64 empty rows.
        m.patterns.push_back(read_pattern(in, off + 2, std::min(off + in.word(off), size)));
    }
    return m;
}

// Rounds up to the next multiple of 16 with zeros, 0x61 to 0x70, because a parapointer cannot name
// an offset in between.
void align16(std::vector<std::uint8_t>& out) { out.resize((out.size() + 15) & ~std::size_t{15}); }

// Lays the parts out as header, orders, parapointers, instrument heads, samples and patterns.
// Places in `out` are kept as offsets, since growth may move the buffer.
std::vector<std::uint8_t> write_module(const Module& m)
{
    std::vector<std::uint8_t> out(m.header.begin(), m.header.end());
    put_word(&out[0x20], static_cast<std::uint32_t>(m.orders.size()));
    put_word(&out[0x22], static_cast<std::uint32_t>(m.instruments.size()));
    put_word(&out[0x24], static_cast<std::uint32_t>(m.patterns.size()));
    out.insert(out.end(), m.orders.begin(), m.orders.end());
    const std::size_t paras = out.size();
    out.resize(paras + 2 * (m.instruments.size() + m.patterns.size()));
    std::vector<std::size_t> heads;
    for (std::size_t i = 0; i < m.instruments.size(); ++i) {
        align16(out);
        heads.push_back(out.size());
        put_word(&out[paras + 2 * i], static_cast<std::uint32_t>(out.size() >> 4));
        out.insert(out.end(), m.instruments[i].head.begin(), m.instruments[i].head.end());
    }
    for (std::size_t i = 0; i < m.instruments.size(); ++i) {
        align16(out);
        const std::size_t head = heads[i];
        // read_module finds the sample through the word at 0x0E alone, so the byte before it is
        // cleared whatever the input held there.
        out[head + 0x0D] = 0;
        put_word(&out[head + 0x0E], static_cast<std::uint32_t>(out.size() >> 4));
        out.insert(out.end(), m.instruments[i].sample.begin(), m.instruments[i].sample.end());
    }
    const std::size_t pattern_paras = paras + 2 * m.instruments.size();
    for (std::size_t p = 0; p < m.patterns.size(); ++p) {
        align16(out);
        const std::size_t off = out.size();
        put_word(&out[pattern_paras + 2 * p], static_cast<std::uint32_t>(off >> 4));
        out.resize(off + 2);
        for (const Row& row : m.patterns[p]) {
            for (const Entry& e : row) {
                out.push_back(e.what);
                if (e.what & ENTRY_NOTE) {
                    out.push_back(e.note);
                    out.push_back(e.instrument);
                }
                if (e.what & ENTRY_VOLUME) {
                    out.push_back(e.volume);
                }
                if (e.what & ENTRY_COMMAND) {
                    out.push_back(e.command);
                    out.push_back(e.info);
                }
            }
            // Every row is closed, empty ones too, so an empty pattern takes 2 + 64 = 66 bytes.
            out.push_back(0);
        }
        put_word(&out[off], static_cast<std::uint32_t>(out.size() - off));
    }
    return out;
}

// Makes one random change at a time to a Module. The choices come from random_, so within one
// build the same seed and module give the same change, except where LLVMFuzzerMutate works on a
// sample.
class Mutation {
public:
    explicit Mutation(unsigned int seed) : random_(seed) {}

    std::uint32_t below(std::uint32_t n)
    {
        // Gives 0 to n - 1. For n = 0 the subtraction would wrap to the largest value, so 0 is
        // returned instead.
        return n == 0 ? 0 : std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random_);
    }
    bool chance(std::uint32_t one_in) { return below(one_in) == 0; }
    template <typename T, std::size_t N>
    T pick(const T (&values)[N])
    {
        return values[below(N)];
    }

    void apply(Module& m)
    {
        // Of twelve equal chances, five go to pattern entries, three of them to changing one, two
        // go to instrument heads and one to each other kind.
        switch (below(12)) {
        case 0:
        case 1:
        case 2:
            change_entry(m);
            break;
        case 3:
            add_entry(m);
            break;
        case 4:
            remove_entry(m);
            break;
        case 5:
            change_orders(m);
            break;
        case 6:
            change_header(m);
            break;
        case 7:
        case 8:
            change_instrument(m);
            break;
        case 9:
            change_sample(m);
            break;
        case 10:
            add_or_remove_instrument(m);
            break;
        default:
            add_or_remove_pattern(m);
            break;
        }
    }

private:
    std::uint8_t channel() { return static_cast<std::uint8_t>(chance(4) ? below(32) : below(16)); }
    std::uint8_t note_byte()
    {
        // Octaves 0..7 and the notes, the cut (14), the stop (15) and the
        // two without a pitch (12, 13).
        return static_cast<std::uint8_t>(below(chance(8) ? 16 : 8) << 4 | below(16));
    }
    std::uint8_t instrument_number(const Module& m)
    {
        return static_cast<std::uint8_t>(chance(8) ? below(256)
                                                   : below(static_cast<std::uint32_t>(m.instruments.size()) + 2));
    }
    std::uint8_t command()
    {
        // A..H, O, S and X do something; the rest only set the memory.
        static constexpr std::uint8_t known[] = {1, 2, 3, 4, 5, 6, 7, 8, 0x0F, 0x13, 0x18};
        return chance(6) ? static_cast<std::uint8_t>(below(256)) : pick(known);
    }
    std::uint8_t info()
    {
        // Zero (take the memory), the fine and extra-fine ranges and the
        // nibble edges that the commands tell apart.
        static constexpr std::uint8_t edges[] = {0x00, 0x01, 0x0F, 0x10, 0x1F, 0xF0, 0xF1,
                                                 0xFF, 0xE0, 0xE1, 0xEF, 0x7F, 0x80, 0x40};
        return chance(2) ? pick(edges) : static_cast<std::uint8_t>(below(256));
    }
    Entry random_entry(const Module& m)
    {
        Entry e;
        // below(7) + 1 sets at least one of the three flags, as a byte without flags on channel 0
        // would read back as the end of the row. The fields are all filled, flagged or not, for a
        // later change of the flags.
        e.what = static_cast<std::uint8_t>(channel() | (below(7) + 1) << 5);
        e.note = note_byte();
        e.instrument = instrument_number(m);
        e.volume = static_cast<std::uint8_t>(chance(8) ? below(256) : below(66));
        e.command = command();
        e.info = info();
        return e;
    }

    Pattern& some_pattern(Module& m)
    {
        // An empty module gets one pattern, and an order for it if there is none, so there is
        // something to play. The reference returned holds until m.patterns changes in size.
        if (m.patterns.empty()) {
            m.patterns.emplace_back();
            if (m.orders.empty()) {
                m.orders.push_back(0);
            }
        }
        return m.patterns[below(static_cast<std::uint32_t>(m.patterns.size()))];
    }
    Row& some_row(Module& m)
    {
        Pattern& p = some_pattern(m);
        // Early rows play before most songs end or repeat.
        return p[chance(2) ? below(4) : below(ROWS)];
    }

    void change_entry(Module& m)
    {
        Row& row = some_row(m);
        if (row.empty()) {
            row.push_back(random_entry(m));
            return;
        }
        Entry& e = row[below(static_cast<std::uint32_t>(row.size()))];
        switch (below(6)) {
        case 0:
            e.what = static_cast<std::uint8_t>((e.what & ~ENTRY_CHANNEL) | channel());
            break;
        case 1:
            // Flips one to three flags. If none is left the command flag is set: 0x23 with 0x20
            // flipped is 0x03 and becomes 0x83.
            e.what = static_cast<std::uint8_t>(e.what ^ (below(7) + 1) << 5);
            if ((e.what & ~ENTRY_CHANNEL) == 0) {
                e.what |= ENTRY_COMMAND;
            }
            break;
        case 2:
            // The flag is set along with the value, as write_module drops a field without its
            // flag.
            e.what |= ENTRY_NOTE;
            if (chance(2)) {
                e.note = note_byte();
            } else {
                e.instrument = instrument_number(m);
            }
            break;
        case 3:
            e.what |= ENTRY_VOLUME;
            e.volume = static_cast<std::uint8_t>(below(chance(4) ? 256 : 66));
            break;
        default:
            e.what |= ENTRY_COMMAND;
            if (chance(2)) {
                e.command = command();
            }
            e.info = info();
            break;
        }
    }

    void add_entry(Module& m)
    {
        Row& row = some_row(m);
        row.insert(row.begin() + below(static_cast<std::uint32_t>(row.size()) + 1), random_entry(m));
    }

    void remove_entry(Module& m)
    {
        Row& row = some_row(m);
        if (!row.empty()) {
            row.erase(row.begin() + below(static_cast<std::uint32_t>(row.size())));
        }
    }

    void change_orders(Module& m)
    {
        std::vector<std::uint8_t>& o = m.orders;
        // A quarter of the values are 0xFF or 0xFE; the rest run from 0 to the pattern count, so
        // the highest of them names no pattern.
        const std::uint8_t value =
            chance(4) ? static_cast<std::uint8_t>(chance(2) ? 0xFF : 0xFE)
                      : static_cast<std::uint8_t>(below(static_cast<std::uint32_t>(m.patterns.size()) + 1));
        // An empty list has to grow, since the other two branches need an element. Otherwise a
        // third insert, a sixth erase and half replace, and a list of 255 only does the latter
        // two.
        if (o.empty() || (o.size() < MAX_ORDERS && chance(3))) {
            o.insert(o.begin() + below(static_cast<std::uint32_t>(o.size()) + 1), value);
        } else if (chance(4)) {
            o.erase(o.begin() + below(static_cast<std::uint32_t>(o.size())));
        } else {
            o[below(static_cast<std::uint32_t>(o.size()))] = value;
        }
    }

    void change_header(Module& m)
    {
        // The counts at 0x20 to 0x25 are not touched here because write_module would overwrite
        // them. The second branch reaches 0x40 to 0x5F, the header's last 32 bytes.
        if (chance(2)) {
            static constexpr std::uint8_t speeds[] = {0, 1, 2, 3, 6, 0xFF};
            m.header[0x31] = chance(2) ? pick(speeds) : static_cast<std::uint8_t>(below(256));
        } else {
            m.header[0x40 + below(32)] = static_cast<std::uint8_t>(below(256));
        }
    }

    std::uint32_t sample_position(const Instrument& ins)
    {
        const std::uint32_t n = static_cast<std::uint32_t>(ins.sample.size());
        // With 100 sample bytes the edges around the length are 0, 1, 100, 99, 101 and 50; for an
        // empty sample n - 1 wraps to 0xFFFFFFFF. 0xFFFF and 0x10000 lie on either side of a
        // 16-bit limit.
        const std::uint32_t edges[] = {0, 1, n, n - 1, n + 1, n / 2, 0xFFFF, 0x10000, 0xFFFFFFFF};
        return chance(4) ? static_cast<std::uint32_t>(random_()) : pick(edges);
    }

    void change_instrument(Module& m)
    {
        if (m.instruments.empty()) {
            add_or_remove_instrument(m);
            return;
        }
        Instrument& ins = m.instruments[below(static_cast<std::uint32_t>(m.instruments.size()))];
        std::uint8_t* h = ins.head.data();
        // Half the draws end in the default branch. The sample's bytes stay as they are, so a
        // length or loop set here can point past them.
        switch (below(8)) {
        case 0:
            h[0x00] = static_cast<std::uint8_t>(chance(4) ? below(256) : below(3));
            break;
        case 1:
            h[0x1F] = static_cast<std::uint8_t>(chance(2) ? h[0x1F] ^ 1 : below(256));
            break;
        case 2:
            h[0x1C] = static_cast<std::uint8_t>(chance(4) ? below(256) : below(66));
            break;
        case 3: {
            static constexpr std::uint32_t rates[] = {0, 1, 8363, 4181, 16726, 65535, 0xFFFFFFFF};
            put_dword(h + 0x20, chance(2) ? pick(rates) : static_cast<std::uint32_t>(random_()));
            break;
        }
        default:
            // Length, loop start, loop end.
            put_dword(h + 0x10 + 4 * below(3), sample_position(ins));
            break;
        }
    }

    void change_sample(Module& m)
    {
        if (m.instruments.empty()) {
            add_or_remove_instrument(m);
            return;
        }
        Instrument& ins = m.instruments[below(static_cast<std::uint32_t>(m.instruments.size()))];
        if (chance(2)) {
            // A grown sample is padded with one repeated byte. The length field follows the new
            // size, but the loop fields keep their old values.
            ins.sample.resize(below(MAX_SAMPLE_BYTES + 1), static_cast<std::uint8_t>(below(256)));
            put_dword(ins.head.data() + 0x10, static_cast<std::uint32_t>(ins.sample.size()));
        } else if (!ins.sample.empty()) {
            // Passing the current size as the limit keeps the mutation inside the vector's buffer;
            // a smaller result shrinks the sample but not the head's length.
            ins.sample.resize(LLVMFuzzerMutate(ins.sample.data(), ins.sample.size(), ins.sample.size()));
        }
    }

    void add_or_remove_instrument(Module& m)
    {
        if (!m.instruments.empty() && (m.instruments.size() == MAX_INSTRUMENTS || chance(3))) {
            // The patterns' entries are not renumbered, so some of them can now name a different
            // instrument or none.
            m.instruments.erase(m.instruments.begin() + below(static_cast<std::uint32_t>(m.instruments.size())));
            return;
        }
        Instrument ins;
        // A new instrument starts with volume 64, a rate of 8363 and a loop end equal to its
        // length, so that a loop switched on below ends with the sample.
        ins.head[0x00] = 1;
        ins.head[0x1C] = 64;
        put_dword(ins.head.data() + 0x20, 8363);
        ins.sample.resize(below(257));
        for (std::uint8_t& b : ins.sample) {
            b = static_cast<std::uint8_t>(below(256));
        }
        put_dword(ins.head.data() + 0x10, static_cast<std::uint32_t>(ins.sample.size()));
        put_dword(ins.head.data() + 0x18, static_cast<std::uint32_t>(ins.sample.size()));
        if (chance(2)) {
            ins.head[0x1F] = 1;
            put_dword(ins.head.data() + 0x14, below(static_cast<std::uint32_t>(ins.sample.size()) + 1));
        }
        m.instruments.push_back(std::move(ins));
    }

    void add_or_remove_pattern(Module& m)
    {
        if (!m.patterns.empty() && (m.patterns.size() == MAX_PATTERNS || chance(3))) {
            // Orders are not adjusted, so they can afterwards name a different pattern or none.
            m.patterns.erase(m.patterns.begin() + below(static_cast<std::uint32_t>(m.patterns.size())));
            return;
        }
        if (!m.patterns.empty() && chance(2)) {
            // A copy gives later changes a filled pattern to start from; push_back allows an
            // element of the same vector as its argument.
            m.patterns.push_back(m.patterns[below(static_cast<std::uint32_t>(m.patterns.size()))]);
        } else {
            m.patterns.emplace_back();
        }
        if (m.orders.size() < MAX_ORDERS) {
            // An order for the new pattern makes it reachable. At most 255 patterns exist, so the
            // index is at most 254 and fits the byte.
            m.orders.push_back(static_cast<std::uint8_t>(m.patterns.size() - 1));
        }
    }

    std::minstd_rand random_;
};

// Drops the longest samples, then the last patterns, until the module fits.
std::vector<std::uint8_t> write_within(Module& m, std::size_t max_size)
{
    std::vector<std::uint8_t> out = write_module(m);
    while (out.size() > max_size) {
        auto longest =
            std::max_element(m.instruments.begin(), m.instruments.end(), [](const Instrument& a, const Instrument& b) {
                return a.sample.size() < b.sample.size();
            });
        if (longest != m.instruments.end() && !longest->sample.empty()) {
            // Halving ends at 0 bytes, as 1 / 2 is 0, and then the patterns go one by one. The
            // head's length field keeps its old value.
            longest->sample.resize(longest->sample.size() / 2);
        } else if (!m.patterns.empty()) {
            m.patterns.pop_back();
        } else {
            break;
        }
        out = write_module(m);
    }
    return out;
}

}  // namespace

// libFuzzer calls this in place of its own mutations. `data` has room for max_size bytes, holds
// the input on entry and the result on return, and the return value is the new size.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed)
{
    Mutation mutation(seed);
    if (mutation.chance(8)) {
        return LLVMFuzzerMutate(data, size, max_size);
    }
    Module m = read_module(data, size);
    for (std::uint32_t n = mutation.below(3) + 1; n > 0; --n) {
        mutation.apply(m);
    }
    const std::vector<std::uint8_t> out = write_within(m, max_size);
    // `data` still holds the input here, so the byte mutation starts from it unchanged.
    if (out.size() > max_size) {
        return LLVMFuzzerMutate(data, size, max_size);
    }
    std::size_t length = out.size();
    if (length > 0 && mutation.chance(16)) {
        // below() stays under its argument, so a cut removes at least one byte; half the cuts fall
        // within the first 0x400 bytes.
        length = mutation.below(
            static_cast<std::uint32_t>(mutation.chance(2) ? std::min<std::size_t>(length, 0x400) : length));
    }
    std::memcpy(data, out.data(), length);
    return length;
}
