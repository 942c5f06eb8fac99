/*
 * Builds a guest program that draws predictable pictures through raw VGA and sound card ports, and
 * computes the same pictures on the host for comparison. Both sides take their colours from
 * picture_colour and palette_entry, so a change there moves the drawn and the expected picture
 * together. The pixel layout, however, is written out twice, in program and in expected_picture,
 * and the two loops must be kept alike.
 */
#include "synthetic_program.h"

#include "platform/pc.h"

namespace synthetic {

// The result stays within 2 to 201, clear of colour 1 in the corner and 255 on the right, and
// repeats after 200 pictures: k = 199 gives 201, k = 200 gives 2 again.
std::uint8_t picture_colour(int k) { return static_cast<std::uint8_t>(2 + k % 200); }

// Red holds the low six bits of c and green the high six, so no two entries share a colour; c =
// 200 gives 8, 50, 55.
void palette_entry(int c, std::uint8_t rgb[3])
{
    rgb[0] = static_cast<std::uint8_t>(c % 64);
    rgb[1] = static_cast<std::uint8_t>((c / 4) % 64);
    rgb[2] = static_cast<std::uint8_t>(63 - c % 64);
}

namespace {

void wait_for_retrace()
{
    // Sits out a retrace already under way, so that two quick calls can't both return in the same
    // one.
    while (port_in8(0x3DA) & 0x08) {}
    while (!(port_in8(0x3DA) & 0x08)) {}
}

void gf1_select(std::uint16_t base, std::uint8_t reg) { port_out8(static_cast<std::uint16_t>(base + 0x103), reg); }

void gf1_word(std::uint16_t base, std::uint8_t reg, std::uint16_t value)
{
    gf1_select(base, reg);
    port_out16(static_cast<std::uint16_t>(base + 0x104), value);
}

void gf1_byte(std::uint16_t base, std::uint8_t reg, std::uint8_t value)
{
    gf1_select(base, reg);
    port_out8(static_cast<std::uint16_t>(base + 0x105), value);
}

// A 256-byte square wave at DRAM 0, looped on voice 0: one sample per
// output frame, so a tone at the mixing rate / 256.
void start_tone(std::uint16_t base)
{
    gf1_byte(base, 0x4C, 0x07);  // Reset: run, output on
    gf1_byte(base, 0x0E, 0xCF);  // Active Voices: 16
    port_out8(base, 0x08);       // Mix Control: line out on
    for (std::uint32_t i = 0; i < 256; ++i) {
        gf1_word(base, 0x43, static_cast<std::uint16_t>(i));
        gf1_byte(base, 0x44, 0);
        // As signed bytes these are 100 and -100, a wave centred on zero.
        port_out8(static_cast<std::uint16_t>(base + 0x107), static_cast<std::uint8_t>(i < 128 ? 100 : 156));
    }
    // Selects voice 0, which the voice registers below then apply to.
    port_out8(static_cast<std::uint16_t>(base + 0x102), 0);
    gf1_word(base, 0x01, 1024);                                           // Frequency Control: one sample per frame
    gf1_word(base, 0x02, 0);                                              // Start Address high
    gf1_word(base, 0x03, 0);                                              // Start Address low
    gf1_word(base, 0x04, 256 >> 7);                                       // End Address high
    gf1_word(base, 0x05, static_cast<std::uint16_t>((256 & 0x7F) << 9));  // End Address low
    gf1_word(base, 0x0A, 0);                                              // Current Address high
    gf1_word(base, 0x0B, 0);                                              // Current Address low
    gf1_word(base, 0x09, 0xE000);                                         // Current Volume
    gf1_byte(base, 0x0C, 7);                                              // Pan: centre
    // Written last, so the voice starts with its addresses, volume and pan already set.
    gf1_byte(base, 0x00, 0x08);                                           // Voice Control: run, loop
}

}  // namespace

std::function<void()> program(const Setup& setup)
{
    // Captures a copy, so the function may outlive the caller's setup.
    return [setup] {
        bios_set_video_mode(0x13);
        // One index write is enough: the DAC moves to the next entry after three components.
        port_out8(0x3C8, 0);
        for (int c = 0; c < 256; ++c) {
            std::uint8_t rgb[3];
            palette_entry(c, rgb);
            for (std::uint8_t v : rgb) {
                port_out8(0x3C9, v);
            }
        }
        if (setup.tone) {
            start_tone(setup.card_base);
        }
        for (int k = 0; k < setup.pictures; ++k) {
            wait_for_retrace();
            std::uint8_t* screen = frame_buffer();
            for (int y = 0; y < 200; ++y) {
                for (int x = 0; x < 320; ++x) {
                    screen[y * 320 + x] = x < 160 ? picture_colour(k) : 255;
                }
            }
            screen[0] = 1;
        }
        // Keeps the last picture in memory until the next retrace begins, before the mode change
        // replaces it.
        wait_for_retrace();
        bios_set_video_mode(0x03);
        dos_exit();
    };
}

app::Picture expected_picture(int k)
{
    app::Picture picture;
    for (int c = 0; c < 256; ++c) {
        palette_entry(c, &picture.dac[c * 3]);
    }
    // A negative k leaves the pixels as constructed, with the palette already filled in.
    if (k >= 0) {
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                picture.pixels[y * 320 + x] = x < 160 ? picture_colour(k) : 255;
            }
        }
        picture.pixels[0] = 1;
    }
    return picture;
}

}  // namespace synthetic
