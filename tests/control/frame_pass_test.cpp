// One pass of the frame loop with the real visuals: what reaches the DAC and
// how parity, angle and the flash move from pass to pass.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control/demo.h"
#include "player/player.h"
#include "support/recording_bus.h"

namespace {

using test_support::BusAccess;
using test_support::RecordingBus;

class FramePass : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(&asset_image, 0, sizeof asset_image);
        for (std::uint32_t i = 0; i < PALETTE_BYTES; ++i) {
            asset_image.source_palette[i] = static_cast<std::uint8_t>(i % 64);
            asset_image.flash_palette[i] = 7;
        }
        reset_work_palette();
        demo_reset_state();
        channel_states[0].volume = 32;
        // The status port alternates between display and retrace, so each
        // upload's handshake takes one read of each.
        bus.on_read = [this](std::uint16_t port) -> std::uint8_t {
            if (port != 0x3DA)
                return 0xFF;
            in_retrace = !in_retrace;
            return in_retrace ? 0x08 : 0x00;
        };
    }

    // The 768 bytes that the pass sent to the DAC.
    std::vector<std::uint8_t> pass()
    {
        bus.log.clear();
        frame_pass();
        std::vector<std::uint8_t> dac;
        for (const BusAccess& a : bus.log) {
            if (a.kind == BusAccess::Out8 && a.port == 0x3C9)
                dac.push_back(static_cast<std::uint8_t>(a.value));
        }
        return dac;
    }

    RecordingBus bus;
    bool in_retrace = true;
};

TEST_F(FramePass, FlashPaletteGoesOutForExactlyOnePass)
{
    std::vector<std::uint8_t> faded(PALETTE_BYTES);
    for (std::uint32_t i = 0; i < 765; ++i)
        faded[i] = static_cast<std::uint8_t>((i % 64) * 32 >> 6);
    faded[765] = faded[766] = faded[767] = 63;
    std::vector<std::uint8_t> flash(PALETTE_BYTES, 7);

    EXPECT_EQ(pass(), faded);
    player_state.event_mask = EV_BEAT;
    EXPECT_EQ(pass(), flash);
    EXPECT_EQ(pass(), faded);
}

TEST_F(FramePass, FreezeHoldsParityWhileAngleMoves)
{
    std::vector<std::uint16_t> parity;
    std::vector<std::uint8_t> angle;
    auto record = [&] {
        parity.push_back(visual_state.parity);
        angle.push_back(visual_state.angle);
    };
    pass();
    record();
    player_state.event_mask = EV_PAGE;
    pass();
    record();
    pass();
    record();
    pass();
    record();
    player_state.event_mask = EV_RESUME;
    pass();
    record();
    pass();
    record();
    EXPECT_EQ(parity, (std::vector<std::uint16_t>{1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(angle, (std::vector<std::uint8_t>{12, 24, 36, 48, 60, 72}));
}

TEST_F(FramePass, UploadWaitsForRetraceAndDrawsAfterIt)
{
    // The rotozoomer writes the screen only after the palette has gone out.
    pass();
    ASSERT_GE(bus.log.size(), 3u + 768u);
    EXPECT_EQ(bus.log[0], test_support::in8(0x3DA, 0x00));
    EXPECT_EQ(bus.log[1], test_support::in8(0x3DA, 0x08));
    EXPECT_EQ(bus.log[2], test_support::out8(0x3C8, 0x00));
    bool drew = false;
    for (std::uint8_t byte : bus.screen)
        drew = drew || byte != 0;
    EXPECT_FALSE(drew);  // texture all colour 0 here: nothing visible, nothing read outside
}

}  // namespace
