// The watched asset folder: a change is noticed once, only the changed
// files are read again, a fit folder becomes the image the run starts from,
// and a refused one keeps the last fit image and names the folder's own
// files, one line per fault.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/error.h"
#include "app/watch/watch.h"
#include "media.h"
#include "temp_dir.h"
#include "tools/assetio/assetio.h"

namespace {

namespace fs = std::filesystem;
using Change = app::AssetWatch::Change;

void write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read(const fs::path& path)
{
    std::vector<std::uint8_t> bytes = media::file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The script held in a packed data image.
std::string script_of(const std::vector<std::uint8_t>& packed)
{
    auto image = std::make_unique<AssetImage>();
    if (!assetio::unpack_image(packed.data(), packed.size(), *image)) {
        return "(not a data image)";
    }
    return std::string(reinterpret_cast<const char*>(image->script + 1), image->script_length);
}

// Polls as the window does, frame after frame, until the watch tells of a
// change or a generous deadline passes.
Change next_change(app::AssetWatch& watch)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const Change change = watch.poll();
        if (change != Change::none) {
            return change;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Change::none;
}

// Polls for a while longer than a change takes to settle.
Change quiet_for_a_while(app::AssetWatch& watch)
{
    for (int i = 0; i < 30; ++i) {
        if (const Change change = watch.poll(); change != Change::none) {
            return change;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Change::none;
}

class AssetWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::copy(ZANTO_ASSET_DIR, folder, fs::copy_options::recursive);
        text = read(script);
    }
    TempDir dir;
    const fs::path folder = dir / "assets";
    const fs::path script = folder / "text" / "script.txt";
    std::string text;
};

TEST_F(AssetWatchTest, TakesAFitChangeReadingOnlyTheFileThatChanged)
{
    app::AssetWatch watch(folder);
    ASSERT_NE(watch.image(), nullptr);
    EXPECT_EQ(script_of(*watch.image()), text);
    EXPECT_EQ(quiet_for_a_while(watch), Change::none);

    std::string changed = text;
    changed[changed.find('Z')] = 'Q';
    write(script, changed);
    ASSERT_EQ(next_change(watch), Change::fit);
    EXPECT_TRUE(watch.faults().empty());
    EXPECT_EQ(watch.changed(), std::vector<std::string>{"text/script.txt"});
    EXPECT_EQ(script_of(*watch.image()), changed);
    EXPECT_EQ(quiet_for_a_while(watch), Change::none) << "one change, noticed twice";

    // A file the demo does not read changes nothing.
    write(folder / "notes.txt", "ideas");
    write(folder / "text" / "draft.txt", "more");
    EXPECT_EQ(quiet_for_a_while(watch), Change::none);
}

TEST_F(AssetWatchTest, ARefusedChangeKeepsTheLastFitImageAndNamesEveryFault)
{
    app::AssetWatch watch(folder);
    const auto good = watch.image();
    std::string bad = text;
    bad.back() = '$';
    write(script, bad);
    fs::remove(folder / "palettes" / "flash.pal");
    ASSERT_EQ(next_change(watch), Change::refused);
    ASSERT_EQ(watch.faults().size(), 2u);
    EXPECT_EQ(watch.faults()[0].rfind((folder / "palettes" / "flash.pal").string() + ": ", 0), 0u) << watch.faults()[0];
    EXPECT_EQ(watch.faults()[1].rfind(script.string() + ": ", 0), 0u) << watch.faults()[1];
    EXPECT_EQ(watch.image(), good);
    EXPECT_EQ(quiet_for_a_while(watch), Change::none);

    write(script, text);
    fs::copy(fs::path(ZANTO_ASSET_DIR) / "palettes" / "flash.pal", folder / "palettes" / "flash.pal");
    ASSERT_EQ(next_change(watch), Change::fit);
    EXPECT_EQ(script_of(*watch.image()), text);
}

// Each way a folder can go wrong under the watch is told in one line that
// names the file or the folder and what is wrong with it.
TEST_F(AssetWatchTest, EachFaultNamesItsFile)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        std::string names;  // the start of the first fault
        const char* says;
    };
    const fs::path overlay = folder / "textures" / "overlay2.png";
    const Case cases[] = {
        {"the folder deleted", [](const fs::path& f) { fs::remove_all(f); }, "--watch: \"" + folder.string(),
         "is not a folder"},
        {"a FIFO in place of the script",
         [&](const fs::path&) {
             fs::remove(script);
             ASSERT_EQ(mkfifo(script.c_str(), 0600), 0);
         },
         script.string() + ": ", "not a regular file"},
        // A sparse file: no disk is used, and only the texture's limit is
        // ever read of it.
        {"a 500 MB file in place of a texture", [&](const fs::path&) { fs::resize_file(overlay, 500u << 20); },
         overlay.string() + ": ", "larger than"},
        {"a folder in place of the module",
         [&](const fs::path& f) {
             fs::remove(f / "music" / "song.s3m");
             fs::create_directory(f / "music" / "song.s3m");
         },
         (folder / "music" / "song.s3m").string() + ": ", "a folder"},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder);
        fs::copy(ZANTO_ASSET_DIR, folder, fs::copy_options::recursive);
        app::AssetWatch watch(folder);
        c.spoil(folder);
        ASSERT_EQ(next_change(watch), Change::refused) << c.name;
        ASSERT_FALSE(watch.faults().empty()) << c.name;
        const std::string& fault = watch.faults().front();
        EXPECT_EQ(fault.rfind(c.names, 0), 0u) << c.name << ": " << fault;
        EXPECT_NE(fault.find(c.says), std::string::npos) << c.name << ": " << fault;
        EXPECT_EQ(fault.find("Success"), std::string::npos) << c.name << ": " << fault;
    }
}

// Nothing of the folder is copied or walked: a symlink loop beside the
// assets is no fault, and the folder put back after it went is watched
// again.
TEST_F(AssetWatchTest, ALoopInsideIsNoFaultAndAFolderPutBackIsWatchedAgain)
{
    fs::create_directory_symlink("..", folder / "text" / "loop");
    app::AssetWatch watch(folder);
    const fs::path aside = dir / "aside";
    fs::rename(folder, aside);
    ASSERT_EQ(next_change(watch), Change::refused);
    fs::rename(aside, folder);
    ASSERT_EQ(next_change(watch), Change::fit);
    std::string changed = text;
    changed[changed.find('Z')] = 'X';
    write(script, changed);
    ASSERT_EQ(next_change(watch), Change::fit);
    EXPECT_EQ(script_of(*watch.image()), changed);
}

// The watch follows the name it was given, not the folder it first led to:
// a symlink pointed at another folder is read there and watched there, and
// the folder it led to before is no longer its concern.
TEST_F(AssetWatchTest, ANameThatComesToLeadElsewhereIsWatchedWhereItLeadsNow)
{
    const fs::path other = dir / "other";
    fs::copy(folder, other, fs::copy_options::recursive);
    std::string other_text = text;
    other_text[other_text.find('Z')] = 'W';
    write(other / "text" / "script.txt", other_text);
    const fs::path name = dir / "W";
    fs::create_directory_symlink(folder, name);
    app::AssetWatch watch(name);
    EXPECT_EQ(script_of(*watch.image()), text);

    // As `ln -sfn other W` does: a new link renamed over the old one.
    fs::create_directory_symlink(other, dir / "W.new");
    fs::rename(dir / "W.new", name);
    ASSERT_EQ(next_change(watch), Change::fit);
    EXPECT_EQ(script_of(*watch.image()), other_text);

    std::string edited = other_text;
    edited[edited.find('W')] = 'V';
    write(other / "text" / "script.txt", edited);
    ASSERT_EQ(next_change(watch), Change::fit);
    EXPECT_EQ(script_of(*watch.image()), edited);

    std::string old_edit = text;
    old_edit[old_edit.find('Z')] = 'Y';
    write(script, old_edit);
    EXPECT_EQ(quiet_for_a_while(watch), Change::none) << "an edit of the folder it led to before";
    EXPECT_EQ(script_of(*watch.image()), edited);
}

// The watched folder itself made unreadable is told in one line, as a
// file or a folder inside it is, and read again once it is readable.
TEST_F(AssetWatchTest, TheFolderItselfMadeUnreadableIsTold)
{
    // Root reads whatever the mode says: the watch runs as a user who
    // owns the folder and nothing more.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    if (geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(lchown(folder.c_str(), 65534, 65534), 0);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(99);
        }
        int verdict = 0;
        {
            app::AssetWatch watch(folder);
            chmod(folder.c_str(), 0);
            if (next_change(watch) != Change::refused) {
                verdict = 1;
            } else if (watch.faults().size() != 1 || watch.faults()[0].find(folder.string()) == std::string::npos ||
                       watch.faults()[0].find("Permission denied") == std::string::npos) {
                std::fprintf(stderr, "faults: %zu, first: %s\n", watch.faults().size(),
                             watch.faults().empty() ? "" : watch.faults()[0].c_str());
                verdict = 2;
            } else {
                chmod(folder.c_str(), 0755);
                verdict = next_change(watch) == Change::fit ? 0 : 3;
            }
        }
        chmod(folder.c_str(), 0755);
        _exit(verdict);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    chmod(folder.c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(AssetWatchTest, AnUnfitFolderIsRefusedAtTheStartWithEveryFaultCounted)
{
    fs::remove(folder / "palettes" / "flash.pal");
    fs::remove(folder / "font" / "font.png");
    try {
        app::AssetWatch watch(folder);
        ADD_FAILURE() << "taken";
    } catch (const app::Failure& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("(and 1 more)"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

}  // namespace
