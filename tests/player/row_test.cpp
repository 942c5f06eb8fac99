// The row decoder: entries turned into channel state and voice writes, the
// paths a note takes, and the commands that act at row time.
#include <functional>
#include <vector>

#include "player_fixture.h"

namespace player_test {
namespace {

using test_support::BusAccess;
using test_support::describe;
using test_support::out16;
using test_support::out8;

// Ports at the initial base 210h.
constexpr std::uint16_t VOICE_SELECT = 0x312;
constexpr std::uint16_t REGISTER_SELECT = 0x313;
// A 16-bit value is one word write at this port, while a byte-wide register takes its value at the
// port above, so the two helpers below are not interchangeable.
constexpr std::uint16_t DATA_LOW = 0x314;
constexpr std::uint16_t DATA_HIGH = 0x315;

std::vector<BusAccess> reg16(std::uint8_t reg, std::uint16_t v)
{
    return {out8(REGISTER_SELECT, reg), out16(DATA_LOW, v)};
}
std::vector<BusAccess> reg8(std::uint8_t reg, std::uint8_t v)
{
    return {out8(REGISTER_SELECT, reg), out8(DATA_HIGH, v)};
}
// The mode byte goes out twice under a single register select. A stop followed by a start
// therefore counts as four writes to register 00h.
std::vector<BusAccess> voice_mode(std::uint8_t m)
{
    return {out8(REGISTER_SELECT, 0x00), out8(DATA_HIGH, m), out8(DATA_HIGH, m)};
}

// Joins expected sequences in the order they are written. A braced list cannot be a left operand,
// which is why chains that begin with the voice select spell out the vector type.
std::vector<BusAccess> operator+(std::vector<BusAccess> a, const std::vector<BusAccess>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class RowTest : public PlayerTest {
protected:
    // Plays the rows one after another from one run of packed bytes.
    void play_rows(const std::vector<std::vector<Entry>>& rows)
    {
        // All rows go into one buffer because rows_at() sets read_pos back to its start. Loading
        // once lets each play_row() carry on where the row before it stopped, with channel memory
        // and effects carried across.
        std::vector<std::uint8_t> bytes;
        for (const auto& row : rows) {
            const std::vector<std::uint8_t> packed = packed_row(row);
            bytes.insert(bytes.end(), packed.begin(), packed.end());
        }
        rows_at(bytes);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            play_row();
        }
    }

    const CardModel::Voice& voice(int v) const { return card.voices[v]; }
    // True when the entry reached its channel but programmed nothing: the voice select is the sole
    // write. An empty log does not pass, so this also shows that the entry was decoded.
    bool only_selected(std::uint8_t v) const { return writes() == std::vector<BusAccess>{out8(VOICE_SELECT, v)}; }
};

TEST_F(RowTest, NoteStartWritesTheVoiceInOrder)
{
    // The looped sample of the address example: start 5858, loop start
    // 10,272, end 21,668; the pan from S comes first, the voice starts last.
    InstrumentHeader& h = sampled(1, 5858, 20000, 32);
    // Loop points count from the start of the sample: 5858 + 4414 = 10272 and 5858 + 15810 =
    // 21668. The length of 20000 plays no part in the end address once the loop flag is set.
    h.flags = INSTRUMENT_FLAG_LOOP;
    h.loop_beg = 4414;
    h.loop_end = 15810;
    play({on(3).with_note(note(4, 0), 1).with_command('S', 0x35)});

    // The voice is stopped with mode 02h before its addresses change, and mode 08h starts it
    // looping only after volume and frequency are in place. S35 pans by its low nibble, 5. The
    // frequency word is 96145 / 428 = 224, remainder dropped.
    const std::vector<BusAccess> expected =
        std::vector<BusAccess>{out8(VOICE_SELECT, 3)} + reg8(0x0C, 0x05) + voice_mode(0x02) + reg16(0x0A, 0x002D) +
        reg16(0x0B, 0xC400) + reg16(0x02, 0x0050) + reg16(0x03, 0x4000) + reg16(0x04, 0x00A9) + reg16(0x05, 0x4800) +
        reg16(0x09, 0xE0F1) + reg16(0x01, 96145 / 428) + voice_mode(0x08);
    EXPECT_EQ(writes(), expected) << describe(writes());
    EXPECT_EQ(channel_states[3].period, 428) << "C-4 at 8363 Hz is S3M period 1712";
    // The row takes six bytes: lead byte, note, instrument, command, information and the closing
    // 00h.
    EXPECT_EQ(player_state.read_pos, ROWS_AT + 6);
}

TEST_F(RowTest, NoteTriggerPaths)
{
    struct Case {
        const char* name;
        std::function<void()> before;
        Entry entry;
        std::function<void()> check;
    };
    constexpr std::uint8_t CH = 2;
    // The common starting point has a channel on instrument 1 with volume 30 and period 999. No
    // instrument here has volume 30 and 999 is no multiple of four as these notes give, so a check
    // can tell a value left alone from one that was set again.
    auto playing = [&] {
        sampled(1, 1000, 500, 40);
        sampled(3, 3000, 100, 50);
        song_tables.instruments[5].vol = 12;  // Type 0: no sample
        channel_states[CH].instrument = 1;
        channel_states[CH].volume = 30;
        channel_states[CH].period = 999;
    };
    const Case cases[] = {
        {"one-shot note", playing, on(CH).with_note(note(3, 3), 3),
         [&] {
             // D#-3: 1440 >> 3 = 180, times four at 8363 Hz.
             const ChannelState& ch = channel_states[CH];
             EXPECT_EQ(ch.period, 720);
             // A plain note leaves the period the channel had before it in base_period; 999 was
             // set only in period.
             EXPECT_EQ(ch.base_period, 999);
             EXPECT_EQ(ch.instrument, 3);
             EXPECT_EQ(ch.volume, 50);
             EXPECT_EQ(voice(CH).address(0x0A), 3000u);
             // Without a loop, the loop start register simply repeats the sample's start.
             EXPECT_EQ(voice(CH).address(0x02), 3000u);
             EXPECT_EQ(voice(CH).address(0x04), 3099u) << "a one-shot ends on its last byte";
             // The final mode has neither the stop bit 02h nor the loop bit 08h: the voice runs
             // once to its end address.
             EXPECT_EQ(voice(CH).reg(0x00), 0x00);
             EXPECT_EQ(voice(CH).reg(0x09), 0xE970);
             EXPECT_EQ(voice(CH).reg(0x01), 96145 / 720);
         }},
        {"looped note ends at LoopEnd",
         [&] {
             // sampled() leaves flags and loop points alone, so they are filled in after playing()
             // has placed the instrument.
             playing();
             InstrumentHeader& h = song_tables.instruments[3];
             h.flags = 0x01;
             h.loop_beg = 10;
             h.loop_end = 90;
         },
         on(CH).with_note(note(4, 0), 3),
         [&] {
             EXPECT_EQ(voice(CH).address(0x0A), 3000u);
             // The loop points are added to the sample address, 3000 + 10 and 3000 + 90. Unlike
             // the end of a one-shot, LoopEnd is used without taking one off.
             EXPECT_EQ(voice(CH).address(0x02), 3010u);
             EXPECT_EQ(voice(CH).address(0x04), 3090u);
             EXPECT_EQ(voice(CH).reg(0x00), 0x08);
         }},
        {"instrument 0 plays the channel's instrument, volume untouched", playing, on(CH).with_note(note(4, 0), 0),
         [&] {
             // Without an instrument number the channel keeps volume 30 instead of taking
             // instrument 1's 40, and the volume register is not written at all.
             EXPECT_EQ(channel_states[CH].volume, 30);
             EXPECT_EQ(voice(CH).count(0x09), 0);
             EXPECT_EQ(voice(CH).address(0x0A), 1000u);
             EXPECT_EQ(voice(CH).count(0x00), 4) << "stop, then start";
         }},
        {"instrument 0 on a channel that never played", [] {}, on(CH).with_note(note(4, 0), 0),
         [&] {
             // After the reset the channel has no instrument to fall back on, so the note is
             // dropped before any register is programmed.
             EXPECT_TRUE(only_selected(CH)) << describe(writes());
             EXPECT_EQ(channel_states[CH].volume, 0);
         }},
        {"instrument without a sample sets its volume only", playing, on(CH).with_note(note(4, 0), 5),
         [&] {
             // The volume is taken before the missing sample ends the note. Instrument and period
             // therefore stay those of the sound already playing, which goes on at the new volume.
             EXPECT_EQ(writes(), std::vector<BusAccess>{out8(VOICE_SELECT, CH)} + reg16(0x09, volume_table[12]));
             EXPECT_EQ(channel_states[CH].volume, 12);
             EXPECT_EQ(channel_states[CH].instrument, 1);
             EXPECT_EQ(channel_states[CH].period, 999);
         }},
        {"note cut silences the running voice", playing, on(CH).with_note(note(4, 14), 0),
         [&] {
             // A cut only brings the volume to 0. The mode register is not written, so the voice
             // itself is not stopped, in contrast to note 15 below.
             EXPECT_EQ(writes(), std::vector<BusAccess>{out8(VOICE_SELECT, CH)} + reg16(0x09, 0x0000));
             EXPECT_EQ(channel_states[CH].volume, 0);
         }},
        {"note cut on a channel without an instrument does nothing", [] {}, on(CH).with_note(note(4, 14), 0),
         [&] { EXPECT_TRUE(only_selected(CH)) << describe(writes()); }},
        {"note 15 stops the voice and writes no volume", playing, on(CH).with_note(note(0, 15), 0).with_volume(20),
         [&] {
             // The volume part is still stored in the channel, but no write to register 09h
             // follows the stop.
             EXPECT_EQ(writes(), std::vector<BusAccess>{out8(VOICE_SELECT, CH)} + voice_mode(0x02));
             EXPECT_EQ(channel_states[CH].volume, 20);
             EXPECT_EQ(channel_states[CH].period, 999);
         }},
        {"volume alone writes Current Volume only", playing, on(CH).with_volume(64),
         [&] { EXPECT_EQ(writes(), std::vector<BusAccess>{out8(VOICE_SELECT, CH)} + reg16(0x09, 0xEFF1)); }},
        {"channels 16..31 program their own voices", playing, on(27).with_note(note(4, 0), 1),
         [&] {
             // The channel number is used directly as the voice number, and one select serves the
             // whole entry.
             EXPECT_EQ(channel_states[27].period, 428);
             EXPECT_EQ(voice(27).address(0x0A), 1000u);
             EXPECT_EQ(card.voice_selects, 1);
         }},
        {"C2Spd scales the period",
         [&] {
             playing();
             song_tables.instruments[3].c2spd = 16726;
         },
         on(CH).with_note(note(4, 0), 3), [&] { EXPECT_EQ(channel_states[CH].period, 214); }},
        // Outside the module's limits.
        {"note 12 starts nothing", playing, on(CH).with_note(note(4, 12), 3),
         [&] {
             // Only the pitch is refused. The instrument's volume of 50 still reaches the voice,
             // yet the channel does not adopt instrument 3.
             EXPECT_EQ(writes(), std::vector<BusAccess>{out8(VOICE_SELECT, CH)} + reg16(0x09, volume_table[50]));
             EXPECT_EQ(channel_states[CH].instrument, 1);
         }},
        {"note 13 starts nothing", playing, on(CH).with_note(note(4, 13), 0),
         [&] { EXPECT_TRUE(only_selected(CH)) << describe(writes()); }},
        {"instrument byte above 99 counts as none", playing, on(CH).with_note(note(4, 0), 100),
         [&] {
             // Byte 100 behaves like instrument 0: the note plays on the channel's own instrument
             // 1, from address 1000, with volume 30 kept.
             EXPECT_EQ(channel_states[CH].volume, 30);
             EXPECT_EQ(channel_states[CH].instrument, 1);
             EXPECT_EQ(voice(CH).address(0x0A), 1000u);
         }},
        {"instrument byte 255 counts as none", [] {}, on(CH).with_note(note(4, 0), 255),
         [&] { EXPECT_TRUE(only_selected(CH)) << describe(writes()); }},
        {"volume byte above 64 plays as 64", playing, on(CH).with_volume(200),
         [&] {
             // The limit applies to the stored volume as well as to the register, so later slides
             // start from 64 and not from 200.
             EXPECT_EQ(channel_states[CH].volume, 64);
             EXPECT_EQ(voice(CH).reg(0x09), 0xEFF1);
         }},
        {"instrument Vol above 64 plays as 64",
         [&] {
             playing();
             song_tables.instruments[3].vol = 99;
         },
         on(CH).with_note(note(4, 0), 3), [&] { EXPECT_EQ(channel_states[CH].volume, 64); }},
        {"C2Spd 0 gives the lowest pitch",
         [&] {
             playing();
             song_tables.instruments[3].c2spd = 0;
         },
         on(CH).with_note(note(0, 0), 3),
         [&] {
             // C2Spd 0 counts as 1, which gives 1712 * 133808 / 4 = 57269824. That is far beyond
             // 16 bits, so the period is held at 65535 and the frequency becomes 96145 / 65535 =
             // 1.
             EXPECT_EQ(channel_states[CH].period, 65535);
             EXPECT_EQ(voice(CH).reg(0x01), 1);
         }},
        {"a period above 65,535 is held at 65,535",
         [&] {
             playing();
             song_tables.instruments[3].c2spd = 100;
         },
         on(CH).with_note(note(0, 0), 3), [&] { EXPECT_EQ(channel_states[CH].period, 65535); }},
        {"a period below 2 is held at 2",
         [&] {
             playing();
             song_tables.instruments[3].c2spd = 0xFFFFFFFF;
         },
         on(CH).with_note(note(0, 0), 3),
         [&] {
             // The division by so large a C2Spd gives 0. Holding the period at 2 avoids dividing
             // by zero and keeps the frequency word within 16 bits: 96145 / 2 = 48072, whereas a
             // period of 1 would give 96145.
             EXPECT_EQ(channel_states[CH].period, 2);
             EXPECT_EQ(voice(CH).reg(0x01), 96145 / 2);
         }},
        {"octave 15 shifts the period to 0, held at 2", playing, on(CH).with_note(note(15, 0), 3),
         [&] { EXPECT_EQ(channel_states[CH].period, 2); }},
    };
    // Every case starts from reset records. The log and the card model are cleared separately
    // because writes() reads the one and voice() the other. The setup must come after the reset or
    // it would be wiped out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player_reset_state();
        bus.log.clear();
        card.reset();
        c.before();
        play({c.entry});
        c.check();
    }
}

TEST_F(RowTest, RowsWithoutEntries)
{
    struct Case {
        const char* name;
        std::function<void()> before;
        std::uint16_t read_pos_after;
    };
    const Case cases[] = {
        {"a row of only 00h", [] {}, ROWS_AT + 1},
        // Byte 0 of the module would read as an entry: a pattern without
        // data reads nothing.
        {"an order without pattern data", [] { player_state.read_pos = 0; }, 0},
        {"after the end of the song", [] { player_state.song_ended = 1; }, ROWS_AT},
        {"rows starting at the end of the image", [] { asset_image.module_length = ROWS_AT; }, ROWS_AT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player_reset_state();
        bus.log.clear();
        // This is a volume entry for channel 3. If position 0 were taken as a place to read from,
        // channel 3 would change to volume 20 and the log would not be empty.
        asset_image.module[0] = 0x43;
        asset_image.module[1] = 20;
        // The second row here sets channel 1 to volume 33, so running past the first 00h would
        // show up. The rows are loaded before c.before(), which moves read_pos or shortens the
        // image that rows_at() has just set.
        rows_at({0x00, 0x41, 33, 0x00});
        // Every channel gets an effect and a volume, because the effects must be cleared on all of
        // them even when play_row() finds nothing to read, while volumes must survive.
        for (ChannelState& ch : channel_states) {
            ch.effect = 4;
            ch.volume = 7;
        }
        c.before();
        play_row();
        for (const ChannelState& ch : channel_states) {
            EXPECT_EQ(ch.effect, 0) << "every effect ends with the row";
            EXPECT_EQ(ch.volume, 7);
        }
        EXPECT_EQ(writes(), std::vector<BusAccess>{}) << describe(writes());
        EXPECT_EQ(player_state.read_pos, c.read_pos_after);
    }
}

TEST_F(RowTest, CommandsAtRowTime)
{
    struct Case {
        const char* name;
        std::function<void()> before;
        std::vector<std::vector<Entry>> rows;
        std::function<void()> check;
    };
    constexpr std::uint8_t CH = 5;
    // A reference to the global record, not a copy, so the setup and check lambdas see the channel
    // as it is when they run.
    ChannelState& ch = channel_states[CH];
    // The returned lambda captures v by copy, since the parameter is gone by the time the case
    // runs.
    auto volume = [&](std::uint8_t v) { return [&ch, v] { ch.volume = v; }; };
    // Period 856 is C-3 at 8363 Hz: 1712 >> 3 = 214, times four. It lies one octave below the C-4
    // used by several cases.
    auto note_playing = [&] {
        sampled(1, 5858, 2000, 40);
        ch.instrument = 1;
        ch.period = 856;
        ch.volume = 40;
    };
    auto nothing = [] {};
    auto row = [](Entry e) { return std::vector<std::vector<Entry>>{{e}}; };
    // Compares the entire log, so it holds only if the volume was the sole register written, after
    // a single voice select.
    auto volume_written = [&](std::uint8_t v) {
        return writes() == std::vector<BusAccess>{out8(VOICE_SELECT, CH)} + reg16(0x09, volume_table[v]);
    };
    const Case cases[] = {
        // A, B, C: speed and order changes.
        {"A05 sets speed 5", nothing, row(on(CH).with_command('A', 0x05)), [&] { EXPECT_EQ(player_state.speed, 5); }},
        {"A00 with an empty memory sets speed 0", [] { player_state.speed = 2; }, row(on(CH).with_command('A', 0)),
         [&] { EXPECT_EQ(player_state.speed, 0); }},
        {"A00 takes the memory", [&] { ch.memory = 7; }, row(on(CH).with_command('A', 0)),
         [&] { EXPECT_EQ(player_state.speed, 7); }},
        {"B03 ends the pattern toward order 3", nothing, row(on(CH).with_command('B', 3)),
         [&] {
             // The order is stored as one less than the target, so that a step forward by one
             // lands on it: B03 leaves 2. For B00 the subtraction wraps in eight bits and leaves
             // 255.
             EXPECT_EQ(player_state.row_counter, 64);
             EXPECT_EQ(player_state.order_index, 2);
         }},
        {"B00 with an empty memory goes to order 0", nothing, row(on(CH).with_command('B', 0)),
         [&] { EXPECT_EQ(player_state.order_index, 255); }},
        {"C ends the pattern and keeps the order", [] { player_state.order_index = 3; },
         row(on(CH).with_command('C', 0x10)),
         [&] {
             // C ends the pattern but leaves the order index alone; its information, 10h, shows in
             // neither value.
             EXPECT_EQ(player_state.row_counter, 64);
             EXPECT_EQ(player_state.order_index, 3);
         }},
        {"C then B on one row: B's order", nothing,
         {{on(1).with_command('C', 0), on(2).with_command('B', 6)}},
         [&] {
             // C does not write the order index, so B's 6 - 1 = 5 stands whichever of the two is
             // decoded first.
             EXPECT_EQ(player_state.row_counter, 64);
             EXPECT_EQ(player_state.order_index, 5);
         }},
        {"B then C on one row: B's order", nothing,
         {{on(1).with_command('B', 6), on(2).with_command('C', 0)}},
         [&] { EXPECT_EQ(player_state.order_index, 5); }},
        // D: fine slides now, plain slides armed.
        {"D0F is a fine slide up by 0", volume(30), row(on(CH).with_command('D', 0x0F)),
         [&] {
             // A fine slide by 0 changes nothing in the channel, but it still takes the immediate
             // path: the volume register is written again and no effect stays armed for the ticks
             // between rows.
             EXPECT_EQ(ch.volume, 30);
             EXPECT_EQ(ch.effect, 0);
             EXPECT_TRUE(volume_written(30)) << describe(writes());
         }},
        {"DF0 is a fine slide down by 0", volume(30), row(on(CH).with_command('D', 0xF0)),
         [&] {
             EXPECT_EQ(ch.volume, 30);
             EXPECT_EQ(ch.effect, 0);
             EXPECT_TRUE(volume_written(30)) << describe(writes());
         }},
        {"DFF lowers by 15 at once", volume(40), row(on(CH).with_command('D', 0xFF)),
         [&] {
             // Both nibbles are Fh, so the byte fits both fine forms. The downward one wins: 40 -
             // 15 = 25.
             EXPECT_EQ(ch.volume, 25);
             EXPECT_EQ(ch.effect, 0);
         }},
        {"DF5 stops at 0", volume(3), row(on(CH).with_command('D', 0xF5)), [&] { EXPECT_EQ(ch.volume, 0); }},
        {"D3F stops at 64", volume(62), row(on(CH).with_command('D', 0x3F)), [&] { EXPECT_EQ(ch.volume, 64); }},
        {"D12 slides up by 1 (hi wins)", volume(30), row(on(CH).with_command('D', 0x12)),
         [&] {
             // With both nibbles set and neither of them Fh, the high one alone gives the step and
             // the 2 is ignored. The row only arms the slide; volume and voice stay as they were.
             EXPECT_EQ(ch.step, 1);
             // The effect number is the command letter's place in the alphabet: D is 4, E is 5,
             // and T further down is 20.
             EXPECT_EQ(ch.effect, 4);
             EXPECT_EQ(ch.volume, 30);
             EXPECT_TRUE(only_selected(CH)) << describe(writes());
         }},
        {"D05 slides down by 5", nothing, row(on(CH).with_command('D', 0x05)), [&] { EXPECT_EQ(ch.step, -5); }},
        {"D50 slides up by 5", nothing, row(on(CH).with_command('D', 0x50)), [&] { EXPECT_EQ(ch.step, 5); }},
        // E and F: steps only, the period moves between rows.
        {"E10", note_playing, row(on(CH).with_command('E', 0x10)),
         [&] {
             // A plain byte is the step itself. With high nibble Eh the whole byte is shifted
             // right by 2, so E4h = 228 gives 57; with Fh only the low nibble counts, so F4h gives
             // 4.
             EXPECT_EQ(ch.step, 16);
             EXPECT_EQ(ch.effect, 5);
             EXPECT_EQ(ch.period, 856);
             EXPECT_TRUE(only_selected(CH)) << describe(writes());
         }},
        {"EDF", nothing, row(on(CH).with_command('E', 0xDF)), [&] { EXPECT_EQ(ch.step, 223); }},
        {"EE4 shifts the whole byte", nothing, row(on(CH).with_command('E', 0xE4)), [&] { EXPECT_EQ(ch.step, 57); }},
        {"EF4", nothing, row(on(CH).with_command('E', 0xF4)), [&] { EXPECT_EQ(ch.step, 4); }},
        {"F10", nothing, row(on(CH).with_command('F', 0x10)),
         [&] {
             // F negates before it shifts, and an arithmetic shift rounds downward: E5h = 229
             // gives -229 >> 2 = -58, not the -57 that shifting first would give.
             EXPECT_EQ(ch.step, -16);
             EXPECT_EQ(ch.effect, 6);
         }},
        {"FDF", nothing, row(on(CH).with_command('F', 0xDF)), [&] { EXPECT_EQ(ch.step, -223); }},
        {"FE4 shifts arithmetically", nothing, row(on(CH).with_command('F', 0xE4)), [&] { EXPECT_EQ(ch.step, -57); }},
        {"FE5 rounds toward minus infinity", nothing, row(on(CH).with_command('F', 0xE5)),
         [&] { EXPECT_EQ(ch.step, -58); }},
        {"FF4", nothing, row(on(CH).with_command('F', 0xF4)), [&] { EXPECT_EQ(ch.step, -4); }},
        // G: a note becomes the target, the sample goes on.
        {"G with a higher note slides down in period", note_playing,
         row(on(CH).with_note(note(5, 0), 1).with_command('G', 0x08)),
         [&] {
             EXPECT_EQ(ch.period, 856);
             // With G the note's period goes into base_period as the target, and period stays
             // where the slide begins. The step's sign comes from comparing the two: 212 is below
             // 856, so 8 becomes -8.
             EXPECT_EQ(ch.base_period, 212) << "C-5: 1712 >> 5 = 53, times four";
             EXPECT_EQ(ch.step, -8);
             EXPECT_EQ(ch.instrument, 1);
             EXPECT_TRUE(volume_written(40)) << "only the instrument's volume: " << describe(writes());
         }},
        {"G with a lower note slides up in period", [&] { note_playing(); ch.period = 107; },
         row(on(CH).with_note(note(4, 0), 0).with_command('G', 0x08)),
         [&] {
             EXPECT_EQ(ch.period, 107);
             EXPECT_EQ(ch.base_period, 428);
             // The target 428 is above 107, so the step stays positive. The comparison is on
             // signed 16-bit values, so a period of 40000 counts as -25536 and also slides upward.
             EXPECT_EQ(ch.step, 8);
             EXPECT_TRUE(only_selected(CH)) << describe(writes());
         }},
        {"G to the note already sounding takes the upward step", [&] { note_playing(); ch.period = 428; },
         row(on(CH).with_note(note(4, 0), 0).with_command('G', 0x08)),
         [&] {
             EXPECT_EQ(ch.period, 428);
             EXPECT_EQ(ch.base_period, 428);
             EXPECT_EQ(ch.step, 8) << "from and to equal: the step is the information, not its negative";
         }},
        {"G compares the periods signed", [&] { note_playing(); ch.period = 40000; },
         row(on(CH).with_note(note(4, 0), 0).with_command('G', 0x08)),
         [&] { EXPECT_EQ(ch.step, 8) << "40000 counts as negative, below 428"; }},
        {"G without a note goes on with the old slide",
         [&] {
             ch.step = -3;
             ch.base_period = 500;
             ch.period = 600;
         },
         row(on(CH).with_command('G', 0x10)),
         [&] {
             // Direction and step are worked out only when a note sets a target. The new
             // information 10h goes into the memory but does not replace the step of -3.
             EXPECT_EQ(ch.step, -3);
             EXPECT_EQ(ch.base_period, 500);
             EXPECT_EQ(ch.period, 600);
             EXPECT_EQ(ch.memory, 0x10);
             EXPECT_EQ(ch.effect, 7);
         }},
        // H: the centre is the period after the entry's note.
        {"H with a note centres on the new note", [&] { note_playing(); ch.vib_pos = 9; },
         row(on(CH).with_note(note(4, 0), 1).with_command('H', 0x47)),
         [&] {
             // The centre has to be taken after the note is handled. A plain note leaves the
             // previous period in base_period, which would make the vibrato swing around 856 here
             // instead of 428.
             EXPECT_EQ(ch.base_period, 428);
             EXPECT_EQ(ch.vib_speed, 4);
             EXPECT_EQ(ch.vib_depth, 7);
             // A new H sets speed and depth from the two nibbles of 47h but does not restart the
             // wave position.
             EXPECT_EQ(ch.vib_pos, 9);
             EXPECT_EQ(ch.effect, 8);
         }},
        {"H without a note centres on the period", [&] { ch.period = 300; ch.base_period = 100; },
         row(on(CH).with_command('H', 0x21)), [&] { EXPECT_EQ(ch.base_period, 300); }},
        // O, S, X and the rest.
        {"O with a note starts into the sample", note_playing,
         row(on(CH).with_note(note(4, 0), 1).with_command('O', 0x03)),
         [&] {
             // The offset is the information times 256, 3 * 256 = 768, and moves only the current
             // address. Loop start and end still describe the whole sample.
             EXPECT_EQ(voice(CH).address(0x0A), 5858u + 0x300);
             EXPECT_EQ(voice(CH).address(0x02), 5858u);
             EXPECT_EQ(voice(CH).address(0x04), 5858u + 1999);
         }},
        {"O without a note writes nothing", note_playing, row(on(CH).with_command('O', 0x03)),
         [&] { EXPECT_TRUE(only_selected(CH)) << describe(writes()); }},
        {"S80 pans to 0", nothing, row(on(CH).with_command('S', 0x80)),
         [&] { EXPECT_EQ(writes(), std::vector<BusAccess>{out8(VOICE_SELECT, CH)} + reg8(0x0C, 0)); }},
        {"S0F pans to 15", nothing, row(on(CH).with_command('S', 0x0F)), [&] { EXPECT_EQ(voice(CH).reg(0x0C), 15); }},
        {"SF3 pans to 3", nothing, row(on(CH).with_command('S', 0xF3)), [&] { EXPECT_EQ(voice(CH).reg(0x0C), 3); }},
        {"X01 reaches an empty mailbox", nothing, row(on(CH).with_command('X', 0x01)),
         [&] {
             // The information byte becomes the event mask as it stands. A mask other than 0 means
             // an event is waiting, and later ones are then dropped, not merged.
             EXPECT_EQ(player_state.event_mask, 1);
             EXPECT_TRUE(only_selected(CH));
         }},
        {"X arriving at a full mailbox is dropped", [] { player_state.event_mask = 4; },
         {{on(1).with_command('X', 0x02), on(2).with_command('X', 0x08)}},
         [&] { EXPECT_EQ(player_state.event_mask, 4); }},
        {"T changes nothing", [] { player_state.speed = 2; }, row(on(CH).with_command('T', 0x40)),
         [&] {
             // The command is still recorded as effect and memory, so a following command with
             // information 00h on this channel would pick up 40h.
             EXPECT_EQ(player_state.speed, 2);
             EXPECT_EQ(ch.effect, 20);
             EXPECT_EQ(ch.memory, 0x40);
             EXPECT_TRUE(only_selected(CH));
         }},
        // The information memory, shared by every command of a channel.
        {"D05 then E00 slides the pitch by 5", nothing,
         {{on(CH).with_command('D', 0x05)}, {on(CH).with_command('E', 0)}},
         [&] {
             // D05 itself left a step of -5. The 5 found here shows that E00 took 05h from the
             // shared memory and worked out its own step.
             EXPECT_EQ(ch.step, 5);
             EXPECT_EQ(ch.effect, 5);
         }},
        {"X00 raises the event held in memory", nothing,
         {{on(CH).with_command('D', 0x08)}, {on(CH).with_command('X', 0)}},
         [&] { EXPECT_EQ(player_state.event_mask, 8); }},
        {"memory is per channel", nothing,
         {{on(CH).with_command('D', 0x08)}, {on(CH + 1).with_command('A', 0)}},
         [&] { EXPECT_EQ(player_state.speed, 0); }},
        {"an effect lasts one row", nothing, {{on(CH).with_command('D', 0x12)}, {}},
         [&] {
             // Only the effect number is cleared by the empty second row. The step stays behind,
             // which is what lets a later G without a note go on with it.
             EXPECT_EQ(ch.effect, 0);
             EXPECT_EQ(ch.step, 1);
         }},
    };
    // The log is cleared after the setup, so it holds just the writes of the case's rows. It is
    // not cleared between those rows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player_reset_state();
        card.reset();
        c.before();
        bus.log.clear();
        play_rows(c.rows);
        c.check();
    }
}

TEST_F(RowTest, EntryCutShortByTheEndOfTheImage)
{
    // A volume entry in the image's last byte: its volume byte reads as 0,
    // and the row, and every row after it, ends there.
    channel_states[1].volume = 50;
    // The image is now one byte past ROWS_AT, so the volume byte of the entry lies outside it. The
    // earlier volume of 50 makes the 0 read there a visible change.
    rows_at({0x41});
    play_row();
    EXPECT_EQ(writes(), std::vector<BusAccess>{out8(VOICE_SELECT, 1)} + reg16(0x09, 0x0000)) << describe(writes());
    EXPECT_EQ(player_state.read_pos, ROWS_AT + 1);
    bus.log.clear();
    // Not even a voice select comes out this time, and read_pos stays at the end of the image, so
    // repeated calls cannot creep past it.
    play_row();
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(player_state.read_pos, ROWS_AT + 1);
}

TEST_F(RowTest, EventTakenAgainOnceTheFrameLoopHasClearedIt)
{
    // The rows are packed one by one and joined, so three play_row() calls can run through them
    // while the test changes the mask in between.
    const std::vector<std::uint8_t> rows = [] {
        std::vector<std::uint8_t> r = packed_row({on(3).with_command('X', 0x01)});
        const std::vector<std::uint8_t> second = packed_row({on(3).with_command('X', 0x04)});
        const std::vector<std::uint8_t> third = packed_row({on(3).with_command('X', 0x10)});
        r.insert(r.end(), second.begin(), second.end());
        r.insert(r.end(), third.begin(), third.end());
        return r;
    }();
    rows_at(rows);
    play_row();
    EXPECT_EQ(player_state.event_mask, 0x01);
    play_row();
    EXPECT_EQ(player_state.event_mask, 0x01) << "dropped while the first is pending";
    player_state.event_mask = 0;  // the frame loop took it
    play_row();
    // The mask is exactly 10h: the dropped 04h was not kept for later, so clearing the mask does
    // not bring it back.
    EXPECT_EQ(player_state.event_mask, 0x10);
}

}  // namespace
}  // namespace player_test
