/*
 * Builds a longer-playing song from an S3M module by repeating its orders and slowing its speed
 * commands. The orders that do not start a text page are played for several rounds, then the
 * shipped orders follow once in full. Because the order list grows, the data behind it moves, and
 * the pointers to instruments, patterns and samples are raised by the same distance. One entry
 * point puts the result into a copy of a program folder; the other puts it into the embedded asset
 * image, has that checked and returns it packed.
 */
#include "support/long_song.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "assets/asset_image.h"
#include "tools/assetio/assetio.h"

namespace test_support {

namespace {

// Rounds of the orders without text before the shipped orders.
constexpr unsigned ROUNDS = 11;
// Goes into the header's initial speed and into the speed commands alike, so that no pattern
// changes the pace back.
constexpr std::uint8_t SLOW_SPEED = 6;
constexpr std::uint8_t END_MARK = 0xFF;

// Reads a little-endian word. The checked access throws on a module that is cut short.
std::uint16_t word(const std::vector<std::uint8_t>& m, std::size_t at)
{
    return static_cast<std::uint16_t>(m.at(at) | (m.at(at + 1) << 8));
}

// Keeps the low 16 bits of the value; a caller with a wider one must store the rest itself.
void put_word(std::vector<std::uint8_t>& m, std::size_t at, std::uint32_t value)
{
    m.at(at) = static_cast<std::uint8_t>(value);
    m.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

// The pattern that sends EV_PAGE on its first row: the text pattern.
bool starts_page(const std::vector<std::uint8_t>& m, std::uint16_t para)
{
    // A parapointer counts units of 16 bytes, and a packed pattern begins with a two-byte length,
    // which is skipped here.
    std::size_t at = std::size_t{para} * 16 + 2;
    // A zero byte ends a row, so the walk stops after the first one. In other entries the flag
    // bits tell what follows: 20h two bytes, 40h one byte, 80h a command and its parameter.
    while (m.at(at) != 0) {
        const std::uint8_t what = m.at(at++);
        at += (what & 0x20) ? 2 : 0;
        at += (what & 0x40) ? 1 : 0;
        if (what & 0x80) {
            if (m.at(at) == 24 && (m.at(at + 1) & 0x08) != 0) {
                return true;
            }
            at += 2;
        }
    }
    return false;
}

// Every command A in the pattern at `para` set to `speed`.
void set_speeds(std::vector<std::uint8_t>& m, std::uint16_t para, std::uint8_t speed)
{
    // The speed is overwritten in place, so the pattern keeps its length and nothing behind it has
    // to move.
    std::size_t at = std::size_t{para} * 16 + 2;
    for (unsigned row = 0; row < 64;) {
        const std::uint8_t what = m.at(at++);
        if (what == 0) {
            ++row;
            continue;
        }
        at += (what & 0x20) ? 2 : 0;
        at += (what & 0x40) ? 1 : 0;
        if (what & 0x80) {
            if (m.at(at) == 1) {
                m.at(at + 1) = speed;
            }
            at += 2;
        }
    }
}

}  // namespace

std::vector<std::uint8_t> long_song(const std::vector<std::uint8_t>& shipped)
{
    const std::uint16_t ord_num = word(shipped, 0x20);
    const std::uint16_t ins_num = word(shipped, 0x22);
    const std::uint16_t pat_num = word(shipped, 0x24);
    const std::size_t paras_at = 0x60 + std::size_t{ord_num};
    // The parapointer table lists the instruments first, then the patterns, two bytes each.
    auto pattern_para = [&](std::uint8_t p) { return p < pat_num ? word(shipped, paras_at + 2 * (ins_num + p)) : 0; };

    std::vector<std::uint8_t> played;  // the shipped orders up to the end mark
    for (std::uint16_t i = 0; i < ord_num && shipped.at(0x60 + i) != END_MARK; ++i) {
        played.push_back(shipped.at(0x60 + i));
    }
    std::vector<std::uint8_t> orders;
    for (unsigned round = 0; round < ROUNDS; ++round) {
        for (std::uint8_t p : played) {
            if (!starts_page(shipped, pattern_para(p))) {
                orders.push_back(p);
            }
        }
    }
    orders.insert(orders.end(), played.begin(), played.end());
    // The data after the order list moves by whole paragraphs.
    std::size_t grown = orders.size() + 1 > ord_num ? orders.size() + 1 - ord_num : 0;
    // Parapointers can express only whole paragraphs. With 20 shipped orders and 100 new ones, 81
    // more bytes are needed, which rounds up to 96, a shift of 6.
    grown = (grown + 15) / 16 * 16;
    // The padding leaves at least one end mark after the last order, since the growth was counted
    // with one extra byte.
    orders.resize(ord_num + grown, END_MARK);
    if (orders.size() > 255) {
        throw std::logic_error("the long song's orders do not fit the order list");
    }
    const auto shift = static_cast<std::uint16_t>(grown / 16);

    // The header, the new order list, and the rest from the parapointers on.
    const auto rest = shipped.begin() + static_cast<std::ptrdiff_t>(paras_at);
    std::vector<std::uint8_t> m(0x60 + orders.size() + static_cast<std::size_t>(shipped.end() - rest));
    const auto after_orders = std::copy(orders.begin(), orders.end(), std::copy_n(shipped.begin(), 0x60, m.begin()));
    std::copy(rest, shipped.end(), after_orders);
    put_word(m, 0x20, static_cast<std::uint32_t>(orders.size()));
    m.at(0x31) = SLOW_SPEED;
    const std::size_t new_paras = 0x60 + orders.size();
    for (std::uint16_t i = 0; i < ins_num + pat_num; ++i) {
        const std::uint16_t para = word(m, new_paras + 2 * i);
        // A zero parapointer means there is no data, so it must stay zero.
        if (para != 0) {
            put_word(m, new_paras + 2 * i, para + shift);
        }
    }
    for (std::uint16_t i = 0; i < ins_num; ++i) {
        // The table was raised above, so this finds the header at its new place.
        const std::size_t header = std::size_t{word(m, new_paras + 2 * i)} * 16;
        if (m.at(header) == 1) {  // a sample: its data's parapointer moves too
            // The sample pointer has 24 bits, with its top byte stored ahead of the low word. The
            // sum is made in full so that a carry reaches that byte: 00FFFEh + 6 gives 010004h.
            const std::uint32_t seg = (std::uint32_t{m.at(header + 0x0D)} << 16) | word(m, header + 0x0E);
            const std::uint32_t moved = seg + shift;
            m.at(header + 0x0D) = static_cast<std::uint8_t>(moved >> 16);
            put_word(m, header + 0x0E, moved & 0xFFFF);
        }
    }
    for (std::uint16_t p = 0; p < pat_num; ++p) {
        const std::uint16_t para = word(m, new_paras + 2 * (ins_num + p));
        if (para != 0) {
            set_speeds(m, para, SLOW_SPEED);
        }
    }
    return m;
}

void write_long_run_folder(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (std::filesystem::exists(to)) {
        throw std::runtime_error(to.string() + " is there already");
    }
    std::filesystem::create_directories(to);
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
    const std::filesystem::path module = to / "music/song.s3m";
    std::ifstream in(module, std::ios::binary);
    // If the module could not be read, this is empty and long_song throws before the copy is
    // truncated.
    const std::vector<std::uint8_t> shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::vector<std::uint8_t> song = long_song(shipped);
    std::ofstream out(module, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
    // Flushing here brings out a failed write, which the destructor would swallow.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + module.string());
    }
}

std::shared_ptr<const std::vector<std::uint8_t>> long_run_image()
{
    auto image = std::make_unique<AssetImage>();
    assetio::load_embedded_assets(*image);
    const std::vector<std::uint8_t> shipped(image->module, image->module + image->module_length);
    const std::vector<std::uint8_t> song = long_song(shipped);
    // Must come before the copy below, which does not check the room in the image itself.
    if (song.size() > MODULE_CAPACITY) {
        throw std::logic_error("the long song does not fit the data image");
    }
    std::copy(song.begin(), song.end(), image->module);
    image->module_length = static_cast<std::uint16_t>(song.size());
    const std::string fault = assetio::check_image(*image);
    if (!fault.empty()) {
        throw std::logic_error("the long song's image is refused: " + fault);
    }
    return std::make_shared<const std::vector<std::uint8_t>>(assetio::pack_image(*image));
}

}  // namespace test_support
