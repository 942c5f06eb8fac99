// The host system's seam as the program uses it: modules that cannot load
// say why in one line, the executable's own path, the command line's words,
// the processors a process may use, thread names, and paths as UTF-8.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/os/module_loader.h"
#include "app/os/process.h"
#include "app/os/text.h"
#include "temp_dir.h"

namespace {

// Covers a path with nothing there, a file of the wrong kind and a directory. Each must give a
// null handle and a reason.
TEST(HostSystem, AModuleThatCannotLoadSaysWhyOnOneLine)
{
    TempDir dir;
    std::ofstream(dir / "not-a-library.so") << "plain text, not a library\n";
    struct Case {
        const char* name;
        std::filesystem::path file;
    };
    const Case cases[] = {
        {"missing", dir / "absent.so"},
        {"not a library", dir / "not-a-library.so"},
        {"a folder", dir.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so a reason left by an earlier case cannot pass for this one's.
        std::string why;
        EXPECT_EQ(app::os::open_module(c.file, why), nullptr);
        EXPECT_FALSE(why.empty());
        // The reason must not even end in a line break.
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
}

TEST(HostSystem, AModuleFileIsNamedAfterItsStem)
{
    for (const char* stem : {"zantofluxer-window", "zantofluxer-recorder"}) {
        const std::filesystem::path file = app::os::module_file_name(stem);
        // `stem()` removes only the last extension, and the given names contain no dot, so the
        // whole name must come back.
        EXPECT_EQ(file.stem().string(), stem);
        EXPECT_TRUE(file.extension() == ".so" || file.extension() == ".dll") << file;
    }
}

TEST(HostSystem, TheExecutablePathIsThisTestProgram)
{
    std::string why;
    const std::filesystem::path self = app::os::executable_path(why);
    EXPECT_TRUE(why.empty()) << why;
    EXPECT_TRUE(self.is_absolute()) << self;
    EXPECT_TRUE(std::filesystem::is_regular_file(self)) << self;
    // Tied to the name this test program is built under; renaming the program means changing it
    // here. Using the stem lets a suffix such as .exe pass.
    EXPECT_EQ(self.stem().string(), "app_tests");
}

TEST(HostSystem, TheCommandLineKeepsEveryWordInOrder)
{
    // Includes a word with non-ASCII letters and a space, an empty word and a lone dash, none of
    // which may be split, dropped or altered.
    std::vector<std::string> given = {"zantofluxer", "--wav", "Müller ß.wav", "", "-"};
    std::vector<char*> argv;
    for (std::string& word : given) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The count is 5 and leaves out the closing null pointer, as in the arguments of `main`.
    EXPECT_EQ(app::os::command_line_words(static_cast<int>(given.size()), argv.data()), given);
}

// The count follows the processors this thread may run on, not those the
// machine has.
TEST(HostSystem, TheUsableProcessorsFollowTheAffinity)
{
    const unsigned all = app::os::usable_processors();
    EXPECT_GE(all, 1u);
    EXPECT_LE(all, std::thread::hardware_concurrency());
    unsigned pinned = 0;
    // Linux keeps the affinity per thread, and 0 in the calls below means the calling thread.
    // Pinning a short-lived thread leaves the tests that follow with their processors.
    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        // A failed ASSERT leaves only this lambda. `pinned` then stays 0 and the check after the
        // join fails as well.
        ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
        int first = 0;
        // Picks a processor the thread is already allowed: if it may use 2 and 3, this stops at 2.
        // Processor 0 may be outside the allowed set.
        while (!CPU_ISSET(first, &set)) {
            ++first;
        }
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        pinned = app::os::usable_processors();
    }).join();
    EXPECT_EQ(pinned, 1u);
}

// Linux holds 16 bytes per thread name, terminator included, and pthread_setname_np refuses a
// longer name instead of cutting it. "fifteen-letters" just fits; the third name must arrive as
// its first 15 characters.
TEST(HostSystem, AThreadNameIsKeptToWhatTheSystemHolds)
{
    struct Case {
        const char* given;
        const char* kept;
    };
    const Case cases[] = {
        {"zf-encode", "zf-encode"},
        {"fifteen-letters", "fifteen-letters"},
        {"a name longer than fifteen", "a name longer t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // Larger than the system's limit and zeroed, so a failed read shows up as an empty name.
        char name[32] = {};
        std::thread([&] {
            app::os::name_this_thread(c.given);
            pthread_getname_np(pthread_self(), name, sizeof name);
        }).join();
        EXPECT_STREQ(name, c.kept);
    }
}

TEST(HostSystem, PathsAndUtf8TextGoBothWays)
{
    struct Case {
        const char* text;
        const char* file_name;
    };
    const Case cases[] = {
        {"plain.wav", "plain.wav"},
        {"Müller/ß.wav", "ß.wav"},
        {"日本/デモ.png", "デモ.png"},
        {"../a b/c.json", "c.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::filesystem::path path = app::os::utf8_path(c.text);
        // The text must return unchanged, so the path is not normalised: "../a b/c.json" keeps its
        // "..".
        EXPECT_EQ(app::os::utf8_text(path), c.text);
        EXPECT_EQ(app::os::utf8_text(path.filename()), c.file_name);
    }
    // A name of several parts keeps its separators.
    EXPECT_EQ(app::os::utf8_text(app::os::utf8_path("Müller") / "ß.wav"), "Müller/ß.wav");
}

}  // namespace
