// The table of keys: what a press means, that the window and the page are
// offered the same actions with no key bound twice, and that the README's
// table of keys (and so the man page made from it) is the table's.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "app/frontend/keys.h"
#include "app/frontend/volume.h"
#include "app/view/hud.h"
#include "app/view/scaler.h"

namespace {

using app::Action;

TEST(Keys, APressMeansItsActionWithTheModifiersHeld)
{
    struct Case {
        const char* key;
        bool shift, alt, control;
        // Empty when the press must do nothing.
        std::optional<Action> action;
    };
    const Case cases[] = {
        {" ", false, false, false, Action::pause},
        {"ArrowLeft", false, false, false, Action::back},
        {"ArrowLeft", true, false, false, Action::back_fine},
        {"ArrowRight", true, false, false, Action::on_fine},
        {"End", false, false, false, Action::to_end},
        {"PageDown", false, false, false, Action::next_order},
        {"PageUp", true, false, false, Action::previous_order},  // Shift: the plain press
        {"m", false, false, false, Action::mute},
        {"M", true, false, false, Action::mute},   // a capital
        {"M", false, false, false, Action::mute},  // Caps Lock
        {"?", true, false, false, Action::keys},   // Shift makes it on most layouts
        {"Enter", false, true, false, Action::full_screen},
        {"Enter", false, false, false, std::nullopt},
        {"Enter", true, false, false, std::nullopt},
        {"f", false, false, true, std::nullopt},          // Control takes every key
        {"ArrowLeft", false, true, false, std::nullopt},  // Alt: only the presses with Alt
        {"x", false, false, false, std::nullopt},
        {"", false, false, false, std::nullopt},
        {"Escape", false, false, false, Action::switch_off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.key + "\" shift " + std::to_string(c.shift) + " alt " +
                     std::to_string(c.alt) + " control " + std::to_string(c.control));
        // No media is passed, so this checks the lookup with its default; the next test passes the
        // window and the page in turn.
        EXPECT_EQ(app::action_for_key(c.key, c.shift, c.alt, c.control), c.action);
    }
}

TEST(Keys, TheWindowAndThePageOfferEveryActionAndNoKeyTwice)
{
    for (const app::Media media : {app::IN_WINDOW, app::IN_PAGE}) {
        SCOPED_TRACE(media == app::IN_WINDOW ? "window" : "page");
        // Both sets start empty for each of the two media, so a key may serve the window and the
        // page, but not two actions within one of them.
        std::set<Action> offered;
        std::set<std::pair<std::string, app::Modifier>> bound;
        for (const app::KeyLine& line : app::key_lines()) {
            // `line.media` is a set of bits, and a line may belong to both.
            if ((line.media & media) == 0) {
                continue;
            }
            for (const app::KeyPress& press : line.presses) {
                offered.insert(press.action);
                // The modifier is part of what must be unique: ArrowLeft plain and ArrowLeft with
                // Shift are two bindings. `emplace` gives false when the pair is already there.
                EXPECT_TRUE(bound.emplace(press.key, press.modifier).second) << press.key << " is bound twice";
                // Letters are named in lower case: the lookup folds a capital to it.
                EXPECT_FALSE(std::string(press.key).size() == 1 &&
                             std::isupper(static_cast<unsigned char>(press.key[0])))
                    << press.key;
                // Goes from the table back through the lookup, so a press that is listed but gives
                // another action, or none in this medium, fails.
                EXPECT_EQ(app::action_for_key(press.key, press.modifier == app::Modifier::shift,
                                              press.modifier == app::Modifier::alt, false, media),
                          press.action)
                    << press.key;
            }
        }
        // Counts on the actions being numbered from 0 without gaps and on `switch_off` being the
        // last. An action added after it would make this count wrong and be left out of the loop
        // over names below.
        EXPECT_EQ(offered.size(), static_cast<std::size_t>(Action::switch_off) + 1) << "an action without a key";
    }
    std::set<std::string> names;
    for (int a = 0; a <= static_cast<int>(Action::switch_off); ++a) {
        EXPECT_TRUE(names.insert(app::action_name(static_cast<Action>(a))).second);
    }
}

TEST(Keys, HeldKeysRepeatSeeksStepsAndTheVolumeOnly)
{
    // Holding one of these moves on by further steps, which is useful. The actions in the second
    // list switch something or jump to a fixed place, where a repeat would undo the press or add
    // nothing.
    for (const Action a : {Action::back, Action::on_fine, Action::next_order, Action::step_on, Action::louder}) {
        EXPECT_TRUE(app::repeats(a)) << app::action_name(a);
    }
    for (const Action a : {Action::pause, Action::mute, Action::full_screen, Action::sharp, Action::sync_view,
                           Action::keys, Action::switch_off, Action::to_start}) {
        EXPECT_FALSE(app::repeats(a)) << app::action_name(a);
    }
}

// The rows of the README's table of keys: from its header to the first
// line that is no row.
std::string readme_key_table()
{
    // If the file cannot be opened the loop never runs and the table comes back empty, so the
    // comparison fails instead of passing quietly.
    std::ifstream in(std::string(ZANTO_SOURCE_DIR) + "/README.md");
    std::string line, table;
    bool inside = false;
    while (std::getline(in, line)) {
        // The header must match to the letter; other tables in the file are passed over.
        if (line == "| key | what it does |") {
            inside = true;
        }
        // Tested before the line is added, so the line that ends the table stays out of it. The
        // header itself starts with a bar and passes.
        if (inside && (line.empty() || line[0] != '|')) {
            break;
        }
        if (inside) {
            // `getline` drops the line end, which the generated table has, so it is put back.
            table += line + "\n";
        }
    }
    return table;
}

TEST(Keys, TheReadmesTableIsTheTable)
{
    const std::string table = app::key_table_markdown();
    EXPECT_EQ(readme_key_table(), table) << "README.md's table of keys should read:\n" << table;
    // Every line of the table is a row of it, with its keys and meaning.
    for (const app::KeyLine& line : app::key_lines()) {
        EXPECT_NE(table.find(line.meaning), std::string::npos) << line.meaning;
    }
}

TEST(Keys, ThePagesTableHoldsEveryLineAndPress)
{
    const std::string json = app::key_table_json();
    EXPECT_EQ(json.front(), '{');
    EXPECT_EQ(json.back(), '}');
    EXPECT_NE(json.find("\"jump_seconds\":5,"), std::string::npos);
    EXPECT_NE(json.find("\"fine_jump_seconds\":1,"), std::string::npos);
    EXPECT_NE(json.find("\"volume_steps\":10,"), std::string::npos);
    for (const app::KeyLine& line : app::key_lines()) {
        // Leaves the object open after the meaning, as more fields may follow there. The presses
        // below are matched up to their closing brace.
        EXPECT_NE(json.find(std::string("{\"keys\":\"") + line.keys + "\",\"meaning\":\"" + line.meaning + "\""),
                  std::string::npos)
            << line.keys;
        for (const app::KeyPress& press : line.presses) {
            const std::string modifier = press.modifier == app::Modifier::shift ? "shift"
                                         : press.modifier == app::Modifier::alt ? "alt"
                                                                                : "none";
            EXPECT_NE(json.find(std::string("{\"key\":\"") + press.key + "\",\"modifier\":\"" + modifier +
                                "\",\"action\":\"" + app::action_name(press.action) + "\"}"),
                      std::string::npos)
                << press.key;
        }
    }
}

TEST(Keys, TheWindowsListOfKeysHasALineForEachOfTheTables)
{
    app::Size size;
    const std::vector<std::uint32_t> pixels = app::render_key_list(app::IN_WINDOW, size);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size.width) * size.height);
    // A notice of one line serves as the measure, so the test needs no font size of its own: the
    // list must be exactly as many such lines high as it has entries.
    app::Size one;
    app::render_notice("x", one, false);
    EXPECT_EQ(size.height, one.height * static_cast<int>(app::key_list(app::IN_WINDOW).size()));
    EXPECT_GT(size.width, one.width);
}

TEST(Keys, TheVolumeGoesByStepsAndTheMuteKeepsIt)
{
    app::Volume volume;
    EXPECT_EQ(volume.gain(), 1.0);
    volume.softer();
    volume.softer();
    // Two steps of a tenth down from 1. The gain is the square of the level, 0.8 * 0.8 = 0.64.
    EXPECT_NEAR(volume.level(), 0.8, 1e-12);
    EXPECT_NEAR(volume.gain(), 0.64, 1e-12);
    volume.toggle_mute();
    EXPECT_EQ(volume.gain(), 0.0);
    // Muting silences the gain but keeps the level, so the step up afterwards goes from 0.8 to
    // 0.9, and the gain to 0.81.
    EXPECT_NEAR(volume.level(), 0.8, 1e-12);
    volume.louder();  // a step unmutes
    EXPECT_FALSE(volume.muted());
    EXPECT_NEAR(volume.gain(), 0.81, 1e-12);
    // Twice as many steps as the scale has, to show that the level stops at 0 and does not go
    // below. The loop at the end does the same at the top, where the level must be exactly 1.
    for (int i = 0; i < 20; ++i) {
        volume.softer();
    }
    EXPECT_EQ(volume.gain(), 0.0);
    volume.toggle_mute();
    volume.softer();  // at silence a step down leaves the mute on
    EXPECT_TRUE(volume.muted());
    for (int i = 0; i < 20; ++i) {
        volume.louder();
    }
    EXPECT_EQ(volume.level(), 1.0);
}

}  // namespace
