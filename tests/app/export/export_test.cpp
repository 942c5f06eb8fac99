// The exports of the real program: what they are made of, where they go,
// and what they refuse. Whether an exported page and DOS program play as
// the native run is checked by the web and DOS tests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media.h"
#include "temp_dir.h"

namespace {

using media::lines;

// The code stays -1 when the program did not end by a normal exit, for instance when a signal
// killed it, so it can't be mistaken for an exit status of 0 to 255.
struct ProgramRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Reads in binary so that executables compare byte for byte. A file that can't be opened comes
// back as an empty string, not as an error.
std::string slurp(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program with `args` (each quoted for the shell), its output kept;
// `redirections` follow the program's own (">&-" closes its output).
ProgramRun run_program(const TempDir& dir, const std::vector<std::string>& args, const std::string& redirections = "")
{
    std::string command = "'" ZANTO_BINARY "'";
    for (const std::string& arg : args) {
        command += " '" + arg + "'";
    }
    const std::filesystem::path out = dir.path().parent_path() / (dir.path().filename().string() + ".out");
    const std::filesystem::path err = dir.path().parent_path() / (dir.path().filename().string() + ".err");
    command += " >'" + out.string() + "' 2>'" + err.string() + "' " + redirections;
    const int status = std::system(command.c_str());
    ProgramRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

TEST(Export, TheShippedFolderGivesTheDosProgramOfTheBuild)
{
    TempDir dir;
    const ProgramRun run = run_program(dir, {"--assets", ZANTO_ASSET_DIR, "--export-dos", (dir / "DEMO.EXE").string()});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Byte for byte: the same code, image and memory budget.
    EXPECT_EQ(slurp(dir / "DEMO.EXE"), slurp(ZANTO_DOS_PROGRAM));
    // Also proves that the export leaves no temporary or extra file beside its result.
    EXPECT_EQ(dir.files(), std::vector<std::string>{"DEMO.EXE"});
}

TEST(Export, AnotherFolderChangesOnlyWhatFollowsTheLoadImage)
{
    TempDir dir;
    ASSERT_EQ(run_program(dir, {"--assets", ZANTO_EXPORT_TEST_ASSETS, "--export-dos", (dir / "A.EXE").string()}).code,
              0);
    const std::string other = slurp(dir / "A.EXE");
    const std::string shipped = slurp(ZANTO_DOS_PROGRAM);
    // The MZ header's pages and bytes in the last page: the load image,
    // which must be the build's, whatever image follows it.
    ASSERT_GE(shipped.size(), 6u);
    const auto word = [&](std::size_t at) {
        return static_cast<uint8_t>(shipped[at]) | static_cast<uint8_t>(shipped[at + 1]) << 8;
    };
    const std::size_t load_end = word(4) * 512u - (word(2) != 0 ? 512u - word(2) : 0u);
    ASSERT_LT(load_end, shipped.size());
    ASSERT_LT(load_end, other.size());
    EXPECT_EQ(other.substr(0, load_end), shipped.substr(0, load_end));
    EXPECT_NE(other.substr(load_end), shipped.substr(load_end));
}

TEST(Export, StandardOutputTakesTheSameBytes)
{
    struct Case {
        const char* option;
        const char* file;
    };
    const Case cases[] = {{"--export-page", "page.html"}, {"--export-dos", "DEMO.EXE"}};
    bool page_left_out = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        if (!ZANTO_PAGE_BUILT && std::string(c.option) == "--export-page") {
            page_left_out = true;
            continue;
        }
        TempDir dir;
        ASSERT_EQ(run_program(dir, {"--assets", ZANTO_EXPORT_TEST_ASSETS, c.option, (dir / c.file).string()}).code, 0);
        const ProgramRun piped = run_program(dir, {"--assets", ZANTO_EXPORT_TEST_ASSETS, c.option, "-"});
        ASSERT_EQ(piped.code, 0) << piped.err;
        EXPECT_EQ(piped.out, slurp(dir / c.file));
    }
    if (page_left_out) {
        GTEST_SKIP() << "this build has no web page to export (see web.page_is_built)";
    }
}

TEST(Export, AFolderWithFaultsListsEveryOneAndWritesNothing)
{
    TempDir dir;
    const std::filesystem::path folder = dir / "assets";
    std::filesystem::copy(ZANTO_EXPORT_TEST_ASSETS, folder, std::filesystem::copy_options::recursive);
    // Two faults in two files: a palette value above 63 and a script
    // without its end mark.
    {
        // Opening for both reading and writing keeps the rest of the palette, so just the byte at
        // offset 30 changes. The block closes the stream, which flushes the change before the
        // program runs.
        std::fstream palette(folder / "palettes/flash.pal", std::ios::in | std::ios::out | std::ios::binary);
        palette.seekp(30);
        palette.put(64);
    }
    std::ofstream(folder / "text/script.txt", std::ios::binary | std::ios::trunc) << "#_ABC$";
    // The directory already holds the assets, so the output gets an empty folder of its own where
    // any stray file shows.
    std::filesystem::create_directory(dir / "out");
    for (const char* option : {"--export-page", "--export-dos"}) {
        SCOPED_TRACE(option);
        const ProgramRun run = run_program(dir, {"--assets", folder.string(), option, (dir / "out/file").string()});
        EXPECT_EQ(run.code, 2);
        const std::vector<std::string> said = lines(run.err);
        // One line for each fault and a closing summary. This has to be an ASSERT, since the lines
        // are indexed below.
        ASSERT_EQ(said.size(), 3u) << run.err;
        EXPECT_NE(said[0].find("palettes/flash.pal"), std::string::npos) << said[0];
        EXPECT_NE(said[1].find("text/script.txt"), std::string::npos) << said[1];
        EXPECT_EQ(said[2], "zantofluxer: " + folder.string() + ": 2 faults, nothing written");
        EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
    }
}

TEST(Export, RefusesInOneLine)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    TempDir dir;
    const std::string page = (dir / "page.html").string();
    const Case cases[] = {
        {"no folder", {"--export-page", page}, "--export-page: needs --assets DIR"},
        {"with a run",
         {"--assets", ZANTO_ASSET_DIR, "--export-dos", page, "--headless"},
         "--headless: an export runs nothing"},
        {"both to standard output",
         {"--assets", ZANTO_ASSET_DIR, "--export-page", "-", "--export-dos", "-"},
         "cannot both go to standard output"},
        {"a folder that is missing", {"--assets", (dir / "none").string(), "--export-page", page}, "none"},
        {"an output in a missing folder",
         {"--assets", ZANTO_ASSET_DIR, "--export-page", (dir / "none/page.html").string()},
         "none/page.html"},
        {"both to one file",
         {"--assets", ZANTO_ASSET_DIR, "--export-page", page, "--export-dos", page},
         "named as more than one output"},
        {"both to one file by two names",
         {"--assets", ZANTO_ASSET_DIR, "--export-page", page, "--export-dos", (dir / "." / "page.html").string()},
         "named as more than one output"},
        {"both to standard output by two names",
         {"--assets", ZANTO_ASSET_DIR, "--export-page", "-", "--export-dos", "/dev/stdout"},
         "named as more than one output"},
        {"the page's preview and the program in one file",
         {"--assets", ZANTO_ASSET_DIR, "--export-page", page, "--page-url", "https://a.org/page.html", "--export-dos",
          (dir / "page.png").string()},
         "named as more than one output"},
        {"a page URL without a page",
         {"--assets", ZANTO_ASSET_DIR, "--export-dos", page, "--page-url", "https://a.org/"},
         "--page-url: goes with --export-page"},
        {"a page URL that is not absolute",
         {"--assets", ZANTO_ASSET_DIR, "--export-page", page, "--page-url", "a.org/p.html"},
         "not an absolute http or https URL"},
        {"a page URL of another scheme",
         {"--assets", ZANTO_ASSET_DIR, "--export-page", page, "--page-url", "ftp://a.org/"},
         "not an absolute http or https URL"},
        {"a page URL with a fragment",
         {"--assets", ZANTO_ASSET_DIR, "--export-page", page, "--page-url", "https://a.org/p#x"},
         "without a query or a fragment"},
        {"a page URL and standard output",
         {"--assets", ZANTO_ASSET_DIR, "--export-page", "-", "--page-url", "https://a.org/"},
         "needs a file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = run_program(dir, c.args);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "something was written";
    }
}

// The base64 text of a data: URL of a PNG standing in `page` after `before`.
std::string inlined_png(const std::string& page, const std::string& before)
{
    const std::string start = before + "data:image/png;base64,";
    const std::size_t at = page.find(start);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t from = at + start.size();
    return page.substr(from, page.find('"', from) - from);
}

std::string base64_of(const std::string& bytes)
{
    static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group = group << 8 | (i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            text += k <= (bytes.size() - i) ? DIGITS[(group >> (18 - 6 * k)) & 63] : '=';
        }
    }
    return text;
}

// The page is the maker's: its title, author and description from the
// folder's demo.txt (escaped), its preview the native screenshot of the
// folder's run at the file's moment, inlined; with --page-url the page
// names its URL and the preview written beside it by theirs.
TEST(Export, ThePageIsTheMakers)
{
    if (!ZANTO_PAGE_BUILT) {
        GTEST_SKIP() << "this build has no web page to export (see web.page_is_built)";
    }
    struct Case {
        const char* what;
        const char* folder;
        const char* facts;  // null: no demo.txt
        const char* page_url;
        const char* moment;
        std::vector<std::string> says;
        std::vector<std::string> lacks;
    };
    const Case cases[] = {
        {"facts and a URL",
         ZANTO_EXPORT_TEST_ASSETS,
         "title: Night <Drive>\nauthor: A & B\ndescription: Turns \"and\" zooms\npreview: 3.5\n",
         "https://example.org/demos/night.html",
         "3.5",
         {"<title>Night &lt;Drive&gt; by A &amp; B</title>",
          "<meta name=\"description\" content=\"Turns &quot;and&quot; zooms\">",
          "<meta name=\"author\" content=\"A &amp; B\">",
          "<meta property=\"og:title\" content=\"Night &lt;Drive&gt;\">",
          "<meta property=\"og:url\" content=\"https://example.org/demos/night.html\">",
          "<meta property=\"og:image\" content=\"https://example.org/demos/page.png\">",
          "<meta property=\"og:image:width\" content=\"320\">",
          "<h1 id=\"title\" class=\"for-readers\">Night &lt;Drive&gt; by A &amp; B</h1>"},
         {"<title>zantofluxer", "preview.png"}},
        {"neither, the shipped folder",
         ZANTO_ASSET_DIR,
         nullptr,
         nullptr,
         "20",
         {"<title>A zantofluxer demo</title>", "<meta property=\"og:image\" content=\"data:image/png;base64,"},
         {"og:url", "name=\"author\"", "<title>zantofluxer", "preview.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::filesystem::path folder = dir / "assets";
        std::filesystem::copy(c.folder, folder, std::filesystem::copy_options::recursive);
        if (c.facts != nullptr) {
            std::ofstream(folder / "demo.txt", std::ios::binary) << c.facts;
        }
        std::filesystem::create_directory(dir / "out");
        std::vector<std::string> args = {"--assets", folder.string(), "--export-page",
                                         (dir / "out/page.html").string()};
        if (c.page_url != nullptr) {
            args.insert(args.end(), {"--page-url", c.page_url});
        }
        const ProgramRun run = run_program(dir, args);
        ASSERT_EQ(run.code, 0) << run.err;
        ASSERT_EQ(run_program(dir, {"--assets", folder.string(), "--headless", "--stop-at", "21", "--screenshot",
                                    std::string(c.moment) + ":" + (dir / "shot.png").string()})
                      .code,
                  0);
        const std::string shot = slurp(dir / "shot.png");
        ASSERT_GT(shot.size(), 1000u);
        const std::string page = slurp(dir / "out/page.html");
        for (const std::string& text : c.says) {
            EXPECT_NE(page.find(text), std::string::npos) << text;
        }
        for (const std::string& text : c.lacks) {
            EXPECT_EQ(page.find(text), std::string::npos) << text;
        }
        EXPECT_EQ(inlined_png(page, "<img id=\"preview\" src=\""), base64_of(shot)) << "the inlined preview";
        std::vector<std::string> written = {"page.html"};
        if (c.page_url != nullptr) {
            written.push_back("page.png");
            EXPECT_EQ(slurp(dir / "out/page.png"), shot) << "the preview beside the page";
        } else {
            EXPECT_EQ(inlined_png(page, "<meta property=\"og:image\" content=\""), base64_of(shot));
        }
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) {
            files.push_back(entry.path().filename().string());
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, written);
    }
}

// What an export reads is never an output, by any name: the folder's files
// and the folder itself, the page or program it is made from, the program
// and its modules. Each is refused in one line and left as it was.
TEST(Export, NoOutputIsOrLeadsToWhatTheExportReads)
{
    TempDir dir;
    const std::filesystem::path folder = dir / "assets";
    std::filesystem::copy(ZANTO_EXPORT_TEST_ASSETS, folder, std::filesystem::copy_options::recursive);
    std::filesystem::create_symlink(folder / "textures/overlay3.png", dir / "link.exe");
    // Hard links to what lies in the build: replacing one would leave the
    // build's file whole, so a fault here harms nothing.
    std::filesystem::create_hard_link(ZANTO_DOS_PROGRAM, dir / "template.exe");
    std::filesystem::create_hard_link(ZANTO_BINARY, dir / "program");
    std::filesystem::create_hard_link(ZANTO_WINDOW_MODULE, dir / "window.so");
    struct Case {
        const char* option;
        std::filesystem::path out;
        std::string redirections;
        std::filesystem::path kept;  // the file that must stay as it is
    };
    const Case cases[] = {
        {"--export-page", folder / "text/script.txt", "", folder / "text/script.txt"},
        {"--export-dos", dir / "link.exe", "", folder / "textures/overlay3.png"},
        {"--export-page", "/dev/fd/3", "3>>'" + (folder / "music/song.s3m").string() + "'", folder / "music/song.s3m"},
        {"--export-dos", "/proc/self/fd/3", "3>>'" + (folder / "palettes/flash.pal").string() + "'",
         folder / "palettes/flash.pal"},
        {"--export-dos", dir / "template.exe", "", dir / "template.exe"},
        {"--export-page", dir / "program", "", dir / "program"},
        {"--export-page", dir / "window.so", "", dir / "window.so"},
        {"--export-page", folder / "page.html", "", folder / "page.html"},
        {"--export-dos", folder / "textures/DEMO.EXE", "", folder / "textures/DEMO.EXE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out.string());
        const bool there = std::filesystem::exists(c.kept);
        const std::string before = there ? slurp(c.kept) : "";
        const ProgramRun run =
            run_program(dir, {"--assets", folder.string(), c.option, c.out.string()}, c.redirections);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find("the run reads"), std::string::npos) << run.err;
        EXPECT_EQ(std::filesystem::exists(c.kept), there);
        EXPECT_EQ(there ? slurp(c.kept) : "", before);
    }
    // Nothing new anywhere in the folder.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
    }
    std::size_t shipped = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ZANTO_EXPORT_TEST_ASSETS)) {
        shipped += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, shipped);
}

// Both exports are one set of outputs: when one cannot be written, or a
// signal ends the export while one waits, neither is left.
TEST(Export, TwoExportsAreWrittenAllOrNone)
{
    TempDir dir;
    const std::string page = (dir / "p.html").string();
    const ProgramRun full =
        run_program(dir, {"--assets", ZANTO_EXPORT_TEST_ASSETS, "--export-page", page, "--export-dos", "/dev/full"});
    EXPECT_EQ(full.code, 2);
    EXPECT_EQ(lines(full.err).size(), 1u) << full.err;
    EXPECT_NE(full.err.find("/dev/full"), std::string::npos) << full.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // The DOS program goes to a FIFO nobody reads: the export waits there,
    // with the page begun, until the signal.
    const std::filesystem::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execl(ZANTO_BINARY, ZANTO_BINARY, "--assets", ZANTO_EXPORT_TEST_ASSETS, "--export-page", page.c_str(),
              "--export-dos", fifo.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Once the page's file is there, under any name, the export has begun.
    for (bool begun = false; !begun;) {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            begun = begun || entry.path().filename().string().rfind("p.html", 0) == 0;
        }
        if (!begun) {
            usleep(1000);
        }
    }
    // The exported page is whole in memory long before the FIFO is opened;
    // this gives a program that wrote it on its own time to do so.
    usleep(200000);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    EXPECT_EQ(dir.files(), std::vector<std::string>{"fifo"});
}

// "-" with standard output closed is refused, as /dev/fd/N of a closed
// descriptor is: nothing goes to the /dev/null held in its place.
TEST(Export, AClosedStandardOutputIsRefused)
{
    for (const char* option : {"--export-page", "--export-dos"}) {
        for (const char* name : {"-", "/dev/stdout"}) {
            SCOPED_TRACE(std::string(option) + " " + name);
            TempDir dir;
            const ProgramRun run = run_program(dir, {"--assets", ZANTO_EXPORT_TEST_ASSETS, option, name}, ">&-");
            EXPECT_EQ(run.code, 2);
            EXPECT_NE(run.err.find("not open"), std::string::npos) << run.err;
        }
    }
}

}  // namespace
