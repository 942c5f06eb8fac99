// The palette: brightness follows channel 0's volume, and the palette of the
// frame goes to the DAC at the start of the vertical retrace.
#include "assets/asset_image.h"
#include "platform/pc.h"
#include "player/player.h"
#include "visuals/visual_state.h"
#include "visuals/visuals.h"

namespace {

enum : uint16_t {
    INPUT_STATUS_PORT = 0x3DA,  // VGA input status 1
    DAC_WRITE_INDEX_PORT = 0x3C8,
    DAC_DATA_PORT = 0x3C9,
};
const uint8_t VERTICAL_RETRACE = 0x08;  // input status bit 3: retrace under way

// Colours 0..254; colour 255, the text colour, is never faded.
const uint16_t FADED_BYTES = PALETTE_BYTES - 3;

}  // namespace

void fade_palette()
{
    // One byte, written by the timer interrupt: read it once, without a lock,
    // and use that value for the whole frame.
    const uint16_t brightness = *static_cast<const volatile uint8_t*>(&channel_states[0].volume);
    palette_source = asset_image.work_palette;
    const uint8_t* source = asset_image.source_palette;
    uint8_t* work = asset_image.work_palette;
    // 8 x 8 bits into 16, divided by 64 rounding down. Brightness 64 gives
    // the source back; a volume above 64 is not clamped, and only the low 8
    // bits of the quotient are kept.
    for (uint16_t i = 0; i < FADED_BYTES; ++i) {
        work[i] = static_cast<uint8_t>(static_cast<uint16_t>(source[i] * brightness) >> 6);
    }
}

void upload_palette()
{
    // A retrace already under way is let pass; the upload starts when the
    // next one begins, which also paces the frame loop to the display.
    while ((port_in8(INPUT_STATUS_PORT) & VERTICAL_RETRACE) != 0) {}
    while ((port_in8(INPUT_STATUS_PORT) & VERTICAL_RETRACE) == 0) {}
    port_out8(DAC_WRITE_INDEX_PORT, 0);
    port_out8_block(DAC_DATA_PORT, palette_source, PALETTE_BYTES);
}
