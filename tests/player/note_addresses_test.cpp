// The addresses of a note start as the card's port sequence.
#include <gtest/gtest.h>

#include "../sound/gf1_sequences.h"
#include "player/player.h"
#include "player/voice.h"
#include "support/recording_bus.h"

namespace {

using namespace gf1_test;
using test_support::describe;

using NoteAddresses = Gf1Test;

TEST_F(NoteAddresses, SetAddressesSendsCurrentLoopStartAndEnd)
{
    note_scratch.start_addr = 5858;  // 16E2h
    note_scratch.loop_addr = 10272;  // 2820h
    note_scratch.end_addr = 21668;   // 54A4h
    gf1_set_addresses();
    // Each address is split into address >> 7, then its low seven bits << 9: 5858 gives 45 (2Dh)
    // and 98 << 9 (C400h).
    Sequence expected = reg16(0x210, 0x0A, 0x002D) + reg16(0x210, 0x0B, 0xC400) + reg16(0x210, 0x02, 0x0050) +
                        reg16(0x210, 0x03, 0x4000) + reg16(0x210, 0x04, 0x00A9) + reg16(0x210, 0x05, 0x4800);
    EXPECT_EQ(bus.log, expected) << describe(bus.log);
    // The record is global, so it is emptied for whatever test runs next.
    note_scratch = {};
}

}  // namespace
