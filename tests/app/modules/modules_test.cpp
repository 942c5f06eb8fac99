// The program without its window and recorder modules: the headless modes
// load neither library, and a mode that needs a module that is missing or
// broken says so in one line and exits 2, leaving no output behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "temp_dir.h"

// These tests run the built program as a child process, mostly as a copy placed alone in a fresh
// temporary folder, so that the test decides which module files stand beside it. The runner
// captures the exit code and both output streams, then deletes its capture files. A test can
// therefore compare the folder's whole listing with the files it expects. The first test starts no
// child of this kind and reads what ldd prints for the binary instead. The variable declared here
// hands the test's own environment to the child.
extern char** environ;

namespace {

struct Outcome {
    // Stays -1 when the program could not be started or was ended by a signal, so it matches
    // neither 0 nor 2.
    int code = -1;
    std::string err;
    std::string out;
};

std::string read_text(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `program` with `args` in `dir`, stdout and stderr to files there.
Outcome run_in(const TempDir& dir, const std::filesystem::path& program, std::vector<std::string> args)
{
    // No file action changes the working directory, so the tests pass full paths built from `dir`
    // for the outputs.
    std::filesystem::path err = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn wants pointers to mutable characters. They point into `program` and into this
    // function's own copy of `args`, so neither may change before the call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    // The argument array has to end with a null pointer, as it carries no count.
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    // posix_spawn returns 0 on success and an error number otherwise. On failure there is no child
    // to wait for, and `pid` must not be used.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // Waiting first makes sure the child has finished writing before its two files are read.
        waitpid(pid, &status, 0);
        outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.err = read_text(err);
    outcome.out = read_text(dir / "stdout.txt");
    // Both capture files go away before the return, so a later `dir.files()` shows only the test's
    // own files and what the program left.
    std::filesystem::remove(dir / "stdout.txt");
    std::filesystem::remove(err);
    return outcome;
}

// A copy of the program alone in a folder of its own.
std::filesystem::path lone_copy(const TempDir& dir)
{
    // The name matters: the listings that the tests expect contain "zantofluxer".
    std::filesystem::path copy = dir / "zantofluxer";
    std::filesystem::copy_file(ZANTO_BINARY, copy);
    return copy;
}

TEST(Modules, TheProgramLoadsNoWindowOrVideoLibrary)
{
    TempDir dir;
    std::string listing;
    if (std::FILE* pipe = popen(("ldd " + std::string(ZANTO_BINARY)).c_str(), "r")) {
        char buffer[512];
        // A line longer than 511 characters arrives in pieces, which the appending joins again.
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            listing += buffer;
        }
        pclose(pipe);
    }
    // Shows that ldd really listed something. With an empty listing, the searches below would find
    // nothing and pass without having tested anything.
    ASSERT_NE(listing.find("libc.so"), std::string::npos) << listing;
    for (const char* library : {"libSDL2", "libavcodec", "libavformat", "libavutil", "libswscale", "libx264"}) {
        EXPECT_EQ(listing.find(library), std::string::npos) << library << " in\n" << listing;
    }
}

TEST(Modules, TheHeadlessOutputsNeedNoModule)
{
    TempDir dir;
    std::filesystem::path program = lone_copy(dir);
    Outcome run = run_in(dir, program,
                         {"--stop-at", "1", "--report", (dir / "r.json").string(), "--wav", (dir / "a.wav").string(),
                          "--screenshot", "0.5:" + (dir / "s.png").string()});
    EXPECT_EQ(run.code, 0) << run.err;
    // The comparison is exact and in order, so a leftover temporary file fails it as surely as a
    // missing output.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"a.wav", "r.json", "s.png", "zantofluxer"}));
    EXPECT_NE(read_text(dir / "r.json").find("\"exit_code\""), std::string::npos);
}

// --version names each module's file where the program looks for it, and
// loads none: a file there that is no module goes unnoticed.
TEST(Modules, TheVersionNamesEachModulesFileAndLoadsNone)
{
    TempDir dir;
    std::filesystem::path program = lone_copy(dir);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the program starts.
    std::ofstream(dir / "zantofluxer-window.so") << "not a module\n";
    Outcome run = run_in(dir, program, {"--version"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);
    // `rfind` with position 0 can only match at the start, which makes this a test for a prefix.
    EXPECT_EQ(line.rfind("zantofluxer ", 0), 0u) << line;
    EXPECT_GT(line.size(), std::string("zantofluxer ").size()) << line;
    std::getline(lines, line);
    EXPECT_EQ(line, "window module: " + (dir / "zantofluxer-window.so").string());
    // Missing: both folders, the program's own and the install's module
    // folder beside it, and the package that brings the module.
    std::getline(lines, line);
    const std::string head = "recorder module: not found, looked for in " + dir.path().string() + ", ";
    const std::string tail = "/zantofluxer (package zantofluxer-recorder)";
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    // The sizes are unsigned: for a line shorter than head and tail, the subtractions below would
    // wrap round to huge values. Stopping here prevents that.
    ASSERT_GE(line.size(), head.size() + tail.size()) << line;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    // What is left between head and tail is the second folder without its last part. A line ending
    // in ", /x/lib/zantofluxer (package zantofluxer-recorder)" gives "/x/lib".
    const std::string second = line.substr(head.size(), line.size() - head.size() - tail.size());
    EXPECT_EQ(second.find(", "), std::string::npos) << "more than two folders: " << line;
    EXPECT_NE(second, dir.path().string()) << line;
    EXPECT_FALSE(std::getline(lines, line)) << line;
}

TEST(Modules, AModeWhoseModuleCannotLoadSaysWhichInOneLine)
{
    enum Stand { NONE, NOT_A_MODULE, NEEDS_ABSENT_LIBRARY };
    struct Case {
        const char* name;
        const char* module;
        Stand in_its_place;
        std::vector<std::string> args;
        const char* also_named;  // in the message besides the module
    };
    // Each module is tried missing, broken and lacking a library. A report alone does not make a
    // run headless: `--stop-at` with `--report` still needs the window module here, while the
    // headless test above adds a WAV and a screenshot and needs none.
    const std::vector<Case> cases = {
        {"recorder missing",
         "zantofluxer-recorder.so",
         NONE,
         {"--record", "@/v.mp4", "--report", "@/r.json"},
         "in the package zantofluxer-recorder"},
        {"recorder broken", "zantofluxer-recorder.so", NOT_A_MODULE, {"--record", "@/v.mkv"}, ""},
        {"recorder's library missing",
         "zantofluxer-recorder.so",
         NEEDS_ABSENT_LIBRARY,
         {"--record", "@/v.mp4"},
         "libzanto_absent_library.so"},
        {"window missing",
         "zantofluxer-window.so",
         NONE,
         {"--stop-at", "1", "--report", "@/r.json"},
         "in the package zantofluxer-window"},
        {"window broken", "zantofluxer-window.so", NOT_A_MODULE, {"--mute"}, ""},
        {"window's library missing",
         "zantofluxer-window.so",
         NEEDS_ABSENT_LIBRARY,
         {"--mute"},
         "libzanto_absent_library.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::path program = lone_copy(dir);
        std::vector<std::string> expected_files{"zantofluxer"};
        if (c.in_its_place == NOT_A_MODULE) {
            std::ofstream(dir / c.module) << "not a module\n";
        } else if (c.in_its_place == NEEDS_ABSENT_LIBRARY) {
            std::filesystem::copy_file(ZANTO_MODULE_NEEDING_ABSENT, dir / c.module);
        }
        // A planted module file must still be there afterwards, so it belongs to the expected
        // listing.
        if (c.in_its_place != NONE) {
            expected_files.push_back(c.module);
        }
        std::sort(expected_files.begin(), expected_files.end());
        std::vector<std::string> args = c.args;
        for (std::string& a : args) {
            if (a.rfind("@/", 0) == 0) {
                // "@/v.mp4" becomes "v.mp4" inside `dir`. The slash has to go too, because joining
                // a folder with "/v.mp4" would yield that absolute path and drop the folder.
                a = (dir / a.substr(2)).string();
            }
        }
        Outcome run = run_in(dir, program, args);
        EXPECT_EQ(run.code, 2);
        // Has to stop the case: for an empty text, both sides of the next comparison would be
        // `npos` and it would pass.
        ASSERT_FALSE(run.err.empty());
        // The first line break is also the last character, so there is exactly one line and it is
        // finished.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find(c.module), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.also_named), std::string::npos) << run.err;
        EXPECT_EQ(dir.files(), expected_files);
    }
}

}  // namespace
