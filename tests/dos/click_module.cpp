// Writes a copy of a module whose every sample is one short click followed
// by silence, for comparing note starts between two synthesizers: each note
// start then sounds as one sharp click and nothing else, whatever the
// synthesizer's volume curve or interpolation. Lengths, loops, volumes and
// patterns stay as they are, so the samples keep their places in sample
// memory and the song plays the same notes at the same times.
//   dos_click_module [--at-first-byte] IN.s3m OUT.s3m
// The first byte of every sample stays silent, so that a synthesizer whose
// looping voice blends toward the byte after its loop (the next sample's
// first byte) stays silent there too; with --at-first-byte the click begins
// there, and such a synthesizer clicks at those wraps.
#include "click_module.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dos_audio {

namespace {
std::uint16_t le16(const std::vector<std::uint8_t>& d, std::size_t at)
{
    return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}
std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at)
{
    return le16(d, at) | std::uint32_t{le16(d, at + 2)} << 16;
}
}  // namespace

bool make_click_module(std::vector<std::uint8_t>& module, std::string& error, ClickAt place)
{
    if (module.size() < 0x60 || le32(module, 0x2C) != 0x4D524353u) {  // "SCRM"
        error = "not a module of the expected kind (no SCRM mark)";
        return false;
    }
    const std::size_t orders = le16(module, 0x20);
    const std::size_t instruments = le16(module, 0x22);
    const std::uint16_t format = le16(module, 0x2A);
    if (format != 1 && format != 2) {
        error = "unknown sample format " + std::to_string(format);
        return false;
    }
    const std::uint8_t silence = format == 2 ? 0x80 : 0x00;  // unsigned or signed bytes
    const auto click = static_cast<std::uint8_t>(silence + CLICK_LEVEL);
    const std::size_t first = place == ClickAt::first_byte ? 0 : 1;
    const std::size_t pointers = 0x60 + orders;
    if (pointers + 2 * instruments > module.size()) {
        error = "the instrument list lies outside the file";
        return false;
    }
    for (std::size_t i = 0; i < instruments; ++i) {
        const std::size_t at = std::size_t{le16(module, pointers + 2 * i)} * 16;
        if (at + 0x50 > module.size()) {
            error = "instrument " + std::to_string(i + 1) + " lies outside the file";
            return false;
        }
        if (module[at] != 1) {
            continue;  // not a sample
        }
        const std::size_t data = (std::size_t{module[at + 13]} << 16 | le16(module, at + 14)) * 16;
        const std::size_t length = le32(module, at + 16);
        if (module[at + 31] & 0x06) {
            error = "instrument " + std::to_string(i + 1) + " is not 8-bit mono";
            return false;
        }
        if (data + length > module.size()) {
            error = "the sample of instrument " + std::to_string(i + 1) + " lies outside the file";
            return false;
        }
        for (std::size_t k = 0; k < length; ++k) {
            module[data + k] = k >= first && k < first + CLICK_BYTES ? click : silence;
        }
    }
    return true;
}

}  // namespace dos_audio

#ifndef DOS_CLICK_MODULE_NO_MAIN
int main(int argc, char** argv)
{
    dos_audio::ClickAt place = dos_audio::ClickAt::second_byte;
    if (argc == 4 && std::string(argv[1]) == "--at-first-byte") {
        place = dos_audio::ClickAt::first_byte;
        --argc;
        ++argv;
    }
    if (argc != 3) {
        std::fputs("usage: dos_click_module [--at-first-byte] IN.s3m OUT.s3m\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read the file\n", argv[1]);
        return 2;
    }
    std::vector<std::uint8_t> module{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string error;
    if (!dos_audio::make_click_module(module, error, place)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 2;
    }
    const std::string temporary = std::string(argv[2]) + ".part";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
    out.close();
    if (!out || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "%s: cannot write the file\n", argv[2]);
        return 2;
    }
    return 0;
}
#endif
