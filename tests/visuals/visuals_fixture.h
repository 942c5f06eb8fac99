// A clean data image and a recording PC for the picture routines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "assets/asset_image.h"
#include "control/demo.h"
#include "support/recording_bus.h"

namespace visuals_test {

class Visuals : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(&asset_image, 0, sizeof asset_image);
        reset_work_palette();
        demo_reset_state();
    }

    std::uint8_t& pixel(int x, int y) { return bus.screen[static_cast<std::size_t>(320 * y + x)]; }

    test_support::RecordingBus bus;
};

}  // namespace visuals_test
