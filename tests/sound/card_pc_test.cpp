// Start-up against the emulated PC: with the synthesizer card in the slot
// the card is found and left in its known state; without one the program
// ends with the no-card message and touches nothing else.
#include <gtest/gtest.h>

#include <memory>

#include "machine/gf1/gf1.h"
#include "machine/pc.h"
#include "sound/gf1.h"

namespace {

using machine::Gf1;
using machine::Pc;

TEST(CardInThePc, StartupFindsTheCardAndSilencesEveryVoice)
{
    Pc pc;
    pc.insert_card(std::make_unique<Gf1>(), 0x260);
    auto& card = static_cast<Gf1&>(*pc.card());
    bool left_playing = false;
    pc.run_to_end([&] {
        // Leave voice 5 playing, loud and panned left, as a previous
        // program might have.
        gf1_base = 0x260;
        gf1_write_register8(GF1_RESET, 0x01);
        gf1_select_voice(5);
        gf1_write_register16(GF1_CURRENT_VOLUME, 0xE000);
        gf1_set_pan(3);
        gf1_write_register16(GF1_END_ADDRESS_HIGH, 0x0100);
        gf1_write_register8(GF1_VOICE_CONTROL, 0x08);
        left_playing = card.voice(5).running() && card.voice(5).pan == 3 && card.voice(5).volume == 0xE000;
        sound_reset_state();
        sound_card_startup();
    });
    ASSERT_TRUE(left_playing);
    EXPECT_FALSE(pc.program_exited_through_dos());
    EXPECT_EQ(pc.console(), "");
    EXPECT_EQ(gf1_base, 0x260);
    EXPECT_EQ(card.reset_register(), 0x07);
    EXPECT_EQ(card.mix_control(), 0x08);
    EXPECT_EQ(card.active_voices(), 16u);
    for (unsigned v = 0; v < 32; ++v) {
        const machine::Gf1Voice& voice = card.voice(v);
        EXPECT_FALSE(voice.running()) << "voice " << v;
        EXPECT_EQ(voice.volume, 0) << "voice " << v;
        EXPECT_EQ(voice.pan, 7) << "voice " << v;
        EXPECT_EQ(voice.position, 0u) << "voice " << v;
        EXPECT_EQ(voice.start, 0u) << "voice " << v;
        EXPECT_EQ(voice.end, 0u) << "voice " << v;
    }
    EXPECT_EQ(card.dram(0), 0xAA);
    EXPECT_EQ(card.dram(1), 0x55);
    sound_reset_state();
}

TEST(CardInThePc, StartupWithoutACardEndsWithTheMessage)
{
    struct Case {
        const char* name;
        std::uint16_t base;  // 0: the slot stays empty
    } cases[] = {
        {"empty slot", 0},
        {"card at 200h", 0x200},
        {"card at 270h", 0x270},
    };
    for (const Case& c : cases) {
        Pc pc;
        if (c.base != 0)
            pc.insert_card(std::make_unique<Gf1>(), c.base);
        pc.run_to_end([] {
            sound_reset_state();
            sound_card_startup();
        });
        EXPECT_TRUE(pc.program_exited_through_dos()) << c.name;
        EXPECT_EQ(pc.exit_code(), 0) << c.name;
        EXPECT_EQ(pc.console(), "no gus - N0 \u00A7H0W - no nothing!") << c.name;  // 15h shows as a section sign
        EXPECT_EQ(pc.video_mode(), 0x03) << c.name;
        EXPECT_EQ(pc.pit_divisor(), 0) << c.name;
        EXPECT_FALSE(pc.counters().timer_was_hooked) << c.name;
        EXPECT_EQ(pc.counters().mode_sets, 0u) << c.name;
    }
    sound_reset_state();
}

}  // namespace
