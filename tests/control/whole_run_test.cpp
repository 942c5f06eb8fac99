// The whole demo on the emulated PC with the shipped assets: how it ends.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "control/demo.h"
#include "machine/gf1/gf1.h"
#include "machine/pc.h"
#include "player/player.h"
#include "tools/assetio/assetio.h"

namespace {

using machine::Picoseconds;

struct CardWrite {
    Picoseconds time;
    std::uint8_t video_mode;  // the display mode when the write came
    std::uint16_t offset;
    std::uint32_t value;
    bool operator==(const CardWrite& o) const
    {
        return video_mode == o.video_mode && offset == o.offset && value == o.value;
    }
};

// The synthesizer with a log of every write that reaches it.
class LoggingGf1 final : public machine::IsaCard {
public:
    std::vector<CardWrite> writes;
    std::uint8_t read8(std::uint16_t offset, Picoseconds now) override { return card.read8(offset, now); }
    void write8(std::uint16_t offset, std::uint8_t value, Picoseconds now) override
    {
        writes.push_back({now, pc->video_mode(), offset, value});
        card.write8(offset, value, now);
    }
    void write16(std::uint16_t offset, std::uint16_t value, Picoseconds now) override
    {
        writes.push_back({now, pc->video_mode(), offset, value});
        card.write16(offset, value, now);
    }
    void finish(Picoseconds now) override { card.finish(now); }
    machine::Gf1 card;
    const machine::Pc* pc = nullptr;
};

TEST(WholeRun, ShutdownUnhooksTheTimerThenStopsEveryVoiceThenLeavesModeThirteen)
{
    assetio::load_embedded_assets(asset_image);
    reset_work_palette();
    demo_reset_state();
    machine::Pc pc;
    auto card = std::make_unique<LoggingGf1>();
    LoggingGf1& log = *card;
    log.pc = &pc;
    pc.insert_card(std::move(card), 0x220);
    pc.run_to_end([] { demo_main(); });

    ASSERT_TRUE(pc.program_exited_through_dos());
    EXPECT_EQ(pc.exit_code(), 0);
    EXPECT_EQ(pc.console(), "");
    EXPECT_EQ(visual_state.quit, 1);
    EXPECT_EQ(pc.video_mode(), 0x03);
    const machine::MachineCounters& c = pc.counters();
    ASSERT_TRUE(c.timer_was_hooked);
    EXPECT_FALSE(c.timer_hooked);
    EXPECT_EQ(pc.pit_divisor(), 0);
    EXPECT_EQ(pc.vector(0x08).segment, machine::Pc::BIOS_TIMER_HANDLER.segment);
    EXPECT_EQ(pc.vector(0x08).offset, machine::Pc::BIOS_TIMER_HANDLER.offset);

    // After the unhook, only the 32 voice stops reach the card.
    std::vector<CardWrite> after;
    for (const CardWrite& w : log.writes) {
        if (w.time > c.timer_unhooked_at)
            after.push_back(w);
    }
    std::vector<CardWrite> stops;
    for (std::uint32_t v = 0; v < 32; ++v) {
        stops.push_back({0, 0x13, 0x102, v});
        stops.push_back({0, 0x13, 0x103, 0x00});
        stops.push_back({0, 0x13, 0x105, 0x02});
        stops.push_back({0, 0x13, 0x105, 0x02});
    }
    EXPECT_EQ(after, stops);
    // ...while the display is still in mode 13h: text mode comes after them.
    // The run lasts about 60.5 s of music, one tick every 20 ms.
    double music = static_cast<double>(c.timer_unhooked_at - c.timer_hooked_at) / 1e12;
    EXPECT_NEAR(music, 60.5, 0.1);
    EXPECT_EQ(c.irqs_lost, 0u);
}

}  // namespace
