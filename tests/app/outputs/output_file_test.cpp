// Outputs that never clobber what they should not: the temporary file is
// unique and nobody's file, the rename is only for regular files, devices
// and FIFOs are written in place, and two names of one file are one file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "app/error.h"
#include "app/outputs/output_file.h"
#include "media.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Drives OutputFile against real files, devices, FIFOs and descriptors. Most tests make a TempDir,
// take an output through create, write and commit (or write_text_file in one call), then check the
// text, the mode and the folder's listing, where a leftover temporary file would show up as an
// extra name. Tests that need another user or a fatal signal fork a child and judge it by its exit
// code, since gtest failures recorded in a child never reach the parent.
std::string text_of(const fs::path& file)
{
    std::vector<std::uint8_t> bytes = media::file_bytes(file);
    return std::string(bytes.begin(), bytes.end());
}

// The stream is a temporary object, so the file is flushed and closed when the statement ends and
// the next line can read it.
void put_text(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

TEST(OutputFile, TheTemporaryFileIsNewAndBesideTheOutput)
{
    TempDir dir;
    // Files that a fixed temporary name would take over.
    put_text(dir / "r.json.part", "someone's file");
    put_text(dir / "r.json.tmp", "another");
    {
        // Both objects are alive at once for the same name, so a temporary name built from the
        // output's name alone would collide here.
        app::OutputFile a(dir / "r.json");
        app::OutputFile b(dir / "r.json");
        a.create();
        b.create();
        EXPECT_NE(a.temporary(), b.temporary());
        for (const app::OutputFile* f : {&a, &b}) {
            // The temporary path is expected in resolved form, hence canonical(). It must share
            // the output's folder because a rename cannot cross file systems.
            EXPECT_EQ(f->temporary().parent_path(), fs::canonical(dir.path()));
            EXPECT_TRUE(fs::is_regular_file(f->temporary()));
            EXPECT_TRUE(f->seekable());
        }
        a.write("report", 6);
        a.commit();
        // b is dropped without commit: its temporary file goes, nothing else.
    }
    std::vector<std::string> expected = {"r.json", "r.json.part", "r.json.tmp"};
    EXPECT_EQ(dir.files(), expected);
    EXPECT_EQ(text_of(dir / "r.json"), "report");
    EXPECT_EQ(text_of(dir / "r.json.part"), "someone's file");
}

TEST(OutputFile, ACommittedFileGetsTheModeTheUmaskGives)
{
    TempDir dir;
    app::write_text_file(dir / "r.json", "{}");
    mode_t mask = umask(0);
    umask(mask);
    struct stat info {};
    ASSERT_EQ(stat((dir / "r.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(OutputFile, NamesUpToTheLongestAFolderAllowsAreWritten)
{
    TempDir dir;
    // 255 bytes is the longest name on common Linux file systems. Near that length the output's
    // name plus a temporary suffix no longer fits, so the name has to be shortened for the
    // temporary file only.
    for (std::size_t length : {200u, 243u, 244u, 251u, 255u}) {
        std::string name(length - 5, 'n');
        name += ".json";
        app::write_text_file(dir / name, "{}");
        EXPECT_EQ(text_of(dir / name), "{}") << length;
        fs::remove(dir / name);
    }
    // A name of several bytes a character is cut between characters.
    std::string name;
    // With NAME_MAX at 255 the loop stops at 250 bytes, 125 characters of two bytes; ".json" then
    // fills the name to exactly 255.
    while (name.size() + 2 <= NAME_MAX - 5) {
        name += "\xc3\xa9";  // e acute
    }
    name += ".json";
    app::OutputFile out(dir / name);
    out.create();
    std::string temporary = out.temporary().filename().string();
    EXPECT_LE(temporary.size(), std::size_t{NAME_MAX});
    // What precedes ".part-" is the part of the name that was kept. Its characters take two bytes
    // each, so an odd size means the cut fell inside one.
    std::string kept = temporary.substr(0, temporary.find(".part-"));
    EXPECT_EQ(kept.size() % 2, 0u) << "a character was cut in half";
    out.write("{}", 2);
    out.commit();
    EXPECT_EQ(dir.files(), std::vector<std::string>{name});
}

TEST(OutputFile, ADeviceIsWrittenInPlaceAndItsErrorsReported)
{
    {
        app::OutputFile null("/dev/null");
        null.create();
        EXPECT_FALSE(null.seekable());
        EXPECT_EQ(null.temporary(), fs::path("/dev/null"));
        null.write("bytes", 5);
        null.commit();
        struct stat info {};
        ASSERT_EQ(stat("/dev/null", &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << "/dev/null was replaced";
    }
    app::OutputFile full("/dev/full");
    full.create();
    try {
        full.write("bytes", 5);
        ADD_FAILURE() << "a write to /dev/full succeeded";
    } catch (const app::Failure& e) {
        std::string message = e.what();
        EXPECT_NE(message.find("cannot write /dev/full: "), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    struct stat info {};
    ASSERT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST(OutputFile, AFifoIsWrittenInPlaceToItsReader)
{
    TempDir dir;
    fs::path fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    {
        app::OutputFile out(fifo);
        out.create();
        EXPECT_FALSE(out.seekable());
        out.write("through the pipe", 16);
        out.commit();
    }
    reader.join();
    EXPECT_EQ(got, "through the pipe");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"pipe"});
    struct stat info {};
    ASSERT_EQ(stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(OutputFile, DashAndTheNamesOfStandardOutputWriteToIt)
{
    struct Case {
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {"-", "standard output"},
        {"/dev/stdout", "/dev/stdout"},
        {"/dev/fd/1", "/dev/fd/1"},
        {"/dev/./stdout", "/dev/./stdout"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::path caught = dir / "stdout";
        // Text that gtest has buffered must go out before descriptor 1 is redirected, or it would
        // land in the caught file.
        std::fflush(stdout);
        // Keeps the real standard output open under another number, so that it can be restored
        // below.
        int saved = dup(STDOUT_FILENO);
        int fd = open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        close(fd);
        ssize_t before = write(STDOUT_FILENO, "before ", 7);
        {
            app::OutputFile out(c.name);
            out.create();
            EXPECT_EQ(out.shown(), c.shown);
            EXPECT_TRUE(out.to_standard_output()) << c.name;
            EXPECT_FALSE(out.seekable()) << c.name;
            out.write("on stdout", 9);
            out.commit();
        }
        // Still open: the output goes on where it stood.
        ssize_t after = write(STDOUT_FILENO, " after", 6);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        // Checked only after standard output is restored, so that a failure message is not caught
        // in the file. The sum is 7 bytes for "before " and 6 for " after".
        EXPECT_EQ(before + after, 13);
        // Opening /dev/stdout afresh on Linux would start at offset 0 and overwrite or truncate
        // "before "; the full text shows that the existing descriptor and its position were used.
        EXPECT_EQ(text_of(caught), "before on stdout after") << c.name;
        EXPECT_EQ(dir.files(), std::vector<std::string>{"stdout"}) << c.name;
    }
}

TEST(OutputFile, OnlyTheNamesOfOpenDescriptorsStandForThem)
{
    struct Case {
        const char* name;
        int descriptor;
    };
    const Case cases[] = {
        {"-", 1},         {"/dev/stdout", 1}, {"/dev/stderr", 2}, {"/dev/fd/7", 7},
        {"/dev/fd/", -1}, {"/dev/fd/x", -1},  {"/dev/null", -1},  {"stdout", -1},
        {"./-", -1},      {"--", -1},         {"dev/stdout", -1}, {"/dev/fd/-1", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::named_descriptor(c.name), c.descriptor) << c.name;
    }
}

TEST(OutputFile, TwoNamesOfOneFileAreTheSameFile)
{
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        bool same;
    };
    // In the folder: real/, alias -> real, real/old.wav, link.wav -> real/old.wav,
    // hard.wav a hard link to real/old.wav.
    const Case cases[] = {
        {"one name twice", "x.wav", "x.wav", true},
        {"through a symlinked folder, not yet there", "real/a.wav", "alias/a.wav", true},
        {"through .. ", "real/../x.wav", "x.wav", true},
        {"through a symlinked folder and ..", "alias/../real/a.wav", "real/a.wav", true},
        {"a symlink to the file", "link.wav", "real/old.wav", true},
        {"a hard link", "hard.wav", "real/old.wav", true},
        {"a temporary-looking name", "x.wav.part", "x.wav", false},
        {"another folder", "real/x.wav", "x.wav", false},
        {"standard output twice", "-", "-", true},
        {"standard output by two names", "-", "/dev/stdout", true},
        {"a file and standard output", "x.wav", "-", false},
    };
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "alias");
    put_text(dir / "real" / "old.wav", "old");
    fs::create_symlink(dir / "real" / "old.wav", dir / "link.wav");
    fs::create_hard_link(dir / "real" / "old.wav", dir / "hard.wav");
    for (const Case& c : cases) {
        // Dashes and absolute paths are passed as they are; joined to the folder, "-" would name
        // an ordinary file there.
        auto named = [&](const char* n) { return n[0] == '-' || n[0] == '/' ? fs::path(n) : dir / n; };
        app::OutputFile a(named(c.a));
        app::OutputFile b(named(c.b));
        // Compared without create(), so the answer must also hold for outputs that do not exist
        // yet, and in both directions.
        EXPECT_EQ(a.same_file(b), c.same) << c.name;
        EXPECT_EQ(b.same_file(a), c.same) << c.name;
    }
}

TEST(OutputFile, ASymlinkedOutputReplacesTheFileItNames)
{
    TempDir dir;
    fs::create_directory(dir / "real");
    put_text(dir / "real" / "old.wav", "old");
    fs::create_symlink(dir / "real" / "old.wav", dir / "link.wav");
    app::write_text_file(dir / "link.wav", "new");
    // A rename onto the link's own path would turn link.wav into a regular file and leave "old" in
    // real/old.wav.
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
    EXPECT_EQ(text_of(dir / "real" / "old.wav"), "new");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"link.wav", "real"}));
}

TEST(OutputFile, RefusedOutputsSayWhyInOneLine)
{
    TempDir dir;
    fs::create_directory(dir / "folder");
    struct Case {
        const char* name;
        fs::path path;
        const char* message;
    };
    // A loop of symlinks is refused as a shell's redirection refuses it,
    // not replaced by a file.
    fs::create_symlink("loop2", dir / "folder" / "loop1");
    fs::create_symlink("loop1", dir / "folder" / "loop2");
    const Case cases[] = {
        {"a folder", dir / "folder", "it is a directory"},
        {"a missing folder", dir / "missing" / "x.wav", "No such file or directory"},
        {"no name", fs::path(), "needs a file name"},
        {"a loop of symlinks", dir / "folder" / "loop1", "Too many levels of symbolic links"},
        {"a name in a loop of symlinks", dir / "folder" / "loop1" / "x.wav", "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        app::OutputFile out(c.path);
        try {
            out.create();
            ADD_FAILURE() << c.name << ": created";
        } catch (const app::Failure& e) {
            std::string message = e.what();
            EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << c.name;
        }
    }
    EXPECT_EQ(dir.files(), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_symlink(dir / "folder" / "loop1"));
    EXPECT_EQ(fs::read_symlink(dir / "folder" / "loop1"), "loop2");
}

// The run's inputs are no outputs, by any name: the file, a symlink or a
// hard link to it, a descriptor open on it; and nothing new goes into a
// folder the run reads, at any depth.
TEST(OutputFile, NoOutputIsOrLeadsToWhatTheRunReads)
{
    TempDir dir;
    fs::create_directories(dir / "assets" / "music");
    put_text(dir / "assets" / "music" / "song.s3m", "song");
    put_text(dir / "assets" / "script.txt", "script");
    put_text(dir / "other.txt", "someone's");
    fs::create_symlink(dir / "assets" / "music" / "song.s3m", dir / "link.wav");
    fs::create_hard_link(dir / "assets" / "script.txt", dir / "hard.wav");
    fs::create_directory_symlink(dir / "assets", dir / "alias");
    app::forget_inputs();
    app::protect_input(dir / "assets", "assets");
    app::protect_input(dir / "other.txt", "other.txt");
    app::protect_input(dir / "missing", "missing");
    const int held = open((dir / "assets" / "script.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct Case {
        fs::path path;
        std::string says;
    };
    const Case cases[] = {
        {dir / "assets" / "music" / "song.s3m", "the run reads it"},
        {dir / "other.txt", "the run reads it, as other.txt"},
        {dir / "link.wav", "the run reads it, as " + (dir / "assets" / "music" / "song.s3m").string()},
        {dir / "hard.wav", "the run reads it, as " + (dir / "assets" / "script.txt").string()},
        {dir / "alias" / "script.txt", "the run reads it"},
        {"/dev/fd/" + std::to_string(held), "the run reads it"},
        {"/proc/self/fd/" + std::to_string(held), "the run reads it"},
        {dir / "assets" / "new.wav", "would go into assets"},
        {dir / "assets" / "music" / "new.wav", "would go into"},
        {dir / "alias" / "music" / "new.wav", "would go into"},
        {dir / "assets" / "music" / ".." / "new.wav", "would go into assets"},
    };
    for (const Case& c : cases) {
        app::OutputFile out(c.path);
        try {
            out.create();
            out.write("x", 1);
            out.commit();
            ADD_FAILURE() << c.path << ": written";
        } catch (const app::Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.path << ": " << e.what();
        }
    }
    close(held);
    // A file the run does not read, beside them, is written as ever.
    app::write_text_file(dir / "free.wav", "free");
    app::forget_inputs();
    EXPECT_EQ(text_of(dir / "assets" / "music" / "song.s3m"), "song");
    EXPECT_EQ(text_of(dir / "assets" / "script.txt"), "script");
    EXPECT_EQ(text_of(dir / "other.txt"), "someone's");
    EXPECT_EQ(text_of(dir / "free.wav"), "free");
    EXPECT_EQ(dir.files(),
              (std::vector<std::string>{"alias", "assets", "free.wav", "hard.wav", "link.wav", "other.txt"}));
    std::vector<std::string> inside;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "assets")) {
        inside.push_back(fs::relative(entry.path(), dir / "assets").string());
    }
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ(inside, (std::vector<std::string>{"music", "music/song.s3m", "script.txt"}));
}

// Two writers of one output, as two runs given the same name: each writes
// a file of its own, and the first to finish keeps the name. The later one
// fails in one line and leaves the other's file whole, whether the name was
// free at its start or held a file that has been replaced since.
TEST(OutputFile, TheFirstOfTwoWritersOfOneNameKeepsIt)
{
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "over an old file" : "a new name");
        TempDir dir;
        if (existed) {
            put_text(dir / "r.json", "old");
        }
        app::OutputFile late(dir / "r.json");
        late.create();
        late.write("late", 4);
        app::write_text_file(dir / "r.json", "first");
        try {
            late.commit();
            ADD_FAILURE() << "the later writer replaced the first one's file";
        } catch (const app::Failure& e) {
            EXPECT_NE(std::string(e.what()).find("another program wrote it"), std::string::npos) << e.what();
        }
        EXPECT_EQ(text_of(dir / "r.json"), "first");
        EXPECT_EQ(dir.files(), std::vector<std::string>{"r.json"});
    }
}

// In a working folder whose path is longer than a path may be, a relative
// output is still made beside its name: nothing is built from the
// absolute path.
TEST(OutputFile, AWorkingFolderDeeperThanAPathMayBeTakesRelativeOutputs)
{
    TempDir dir;
    const int back = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(back, 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::string part(200, 'd');
    int depth = 0;
    for (; depth * (part.size() + 1) <= PATH_MAX + 200; ++depth) {
        ASSERT_EQ(mkdir(part.c_str(), 0700), 0);
        ASSERT_EQ(chdir(part.c_str()), 0);
    }
    std::string failure;
    try {
        app::write_text_file("out.json", "deep");
        app::OutputFile video("clip.mkv");
        video.create();
        // The name a writer opens by itself reaches the temporary file.
        std::FILE* by_name = std::fopen(video.temporary().c_str(), "wb");
        if (by_name == nullptr) {
            failure = "the temporary file cannot be opened by its name " + video.temporary().string();
        } else {
            std::fputs("clip", by_name);
            std::fclose(by_name);
        }
        video.commit();
    } catch (const app::Failure& e) {
        failure = e.what();
    }
    std::ifstream out("out.json");
    std::string text;
    std::getline(out, text);
    std::ifstream clip("clip.mkv");
    std::string clip_text;
    std::getline(clip, clip_text);
    // Out again, removing the folders on the way.
    std::remove("out.json");
    std::remove("clip.mkv");
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(chdir(".."), 0);
        rmdir(part.c_str());
    }
    ASSERT_EQ(fchdir(back), 0);
    close(back);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(text, "deep");
    EXPECT_EQ(clip_text, "clip");
    EXPECT_TRUE(dir.files().empty());
}

}  // namespace

namespace {

// Runs `body` in a child process as a user who owns none of the test's
// files (root drops to nobody first); its exit code is the child's verdict.
int as_another_user(const std::function<int()>& body)
{
    // Flushed before the fork, so that the child does not inherit a copy of pending output.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        // The group is dropped first, because after setuid the process no longer has the right to
        // change it. Exit code 99 marks a failed drop.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(99);
        }
        // _exit skips the exit handlers and static destructors that belong to the parent's test
        // run.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 100 plus its number, for example 111 for signal 11, apart
    // from the small verdicts the body returns.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace

TEST(OutputFile, AReplacedFileKeepsItsMode)
{
    for (mode_t mode : {0600, 0640, 0700, 0604, 0666}) {
        TempDir dir;
        put_text(dir / "r.json", "old");
        ASSERT_EQ(chmod((dir / "r.json").c_str(), mode), 0);
        app::write_text_file(dir / "r.json", "new");
        struct stat info {};
        ASSERT_EQ(stat((dir / "r.json").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, mode) << std::oct << mode;
        EXPECT_EQ(text_of(dir / "r.json"), "new");
    }
}

// The folder lets anyone rename into it; the file itself is not the user's
// to write, so it is left as it is, in one line that says why.
TEST(OutputFile, AFileTheUserMayNotWriteIsRefused)
{
    for (mode_t mode : {0444, 0644}) {
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        put_text(dir / "r.json", "someone's");
        ASSERT_EQ(chmod((dir / "r.json").c_str(), geteuid() == 0 ? mode : 0444), 0);
        int verdict = as_another_user([&] {
            try {
                app::write_text_file(dir / "r.json", "new");
                return 1;
            } catch (const app::Failure& e) {
                return std::string(e.what()) == "cannot write " + (dir / "r.json").string() + ": Permission denied" ? 0
                                                                                                                    : 2;
            }
        });
        EXPECT_EQ(verdict, 0) << std::oct << mode;
        EXPECT_EQ(text_of(dir / "r.json"), "someone's");
        EXPECT_EQ(dir.files(), std::vector<std::string>{"r.json"});
    }
}

// As a shell's redirection does: the file is made where the link points,
// and the link stays.
TEST(OutputFile, ADanglingSymlinkIsWrittenThroughToItsTarget)
{
    TempDir dir;
    fs::create_directory(dir / "real");
    // A relative target counts from the link's own folder, not from the working directory;
    // second.wav adds another link to follow.
    fs::create_symlink("real/new.wav", dir / "link.wav");
    fs::create_symlink(dir / "link.wav", dir / "second.wav");
    app::write_text_file(dir / "second.wav", "through two links");
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
    EXPECT_TRUE(fs::is_symlink(dir / "second.wav"));
    EXPECT_EQ(text_of(dir / "real" / "new.wav"), "through two links");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"link.wav", "real", "second.wav"}));
}

// A termination signal that arrives while several outputs are being
// renamed into place, here on another thread of the process, finds either
// all of them in place or none: never some.
TEST(OutputFile, SeveralOutputsAreCommittedInOneStep)
{
    constexpr int COUNT = 200;
    TempDir dir;
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        app::remove_outputs_on_signals();
        std::vector<std::unique_ptr<app::OutputFile>> files;
        std::vector<app::OutputFile*> all;
        for (int i = 0; i < COUNT; ++i) {
            files.push_back(std::make_unique<app::OutputFile>(dir / ("out" + std::to_string(i))));
            files.back()->create();
            all.push_back(files.back().get());
        }
        // Sends the signal as soon as the first output has its name.
        std::thread sender([&] {
            while (access((dir / "out0").c_str(), F_OK) != 0) {}
            kill(getpid(), SIGTERM);
        });
        sender.detach();
        app::commit_together(all);
        pause();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    std::vector<std::string> names = dir.files();
    EXPECT_EQ(names.size(), static_cast<std::size_t>(COUNT));
    for (const std::string& name : names) {
        EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
    }
}
