#include "app/cli.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "app/session.h"

namespace app {

namespace {

constexpr int EXIT_USAGE = 2;

// Writes `text` to `path` through a temporary file, so that a failed write
// leaves nothing behind.
bool write_file_atomically(const std::filesystem::path& path, const std::string& text, std::string& error)
{
    std::filesystem::path temporary = path;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot write " + path.string();
            return false;
        }
        out << text;
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(temporary);
            error = "cannot write " + path.string();
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

int run_headless(const SessionOptions& options, const std::string& report_path)
{
    Session session(options);
    session.pc().set_console_listener([](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    });
    session.run_to_end();
    if (!report_path.empty()) {
        std::string error;
        if (!write_file_atomically(report_path, session.report_json(), error)) {
            std::fprintf(stderr, "zantofluxer: %s\n", error.c_str());
            return EXIT_USAGE;
        }
    }
    return session.pc().exit_code();
}

} // namespace

int main_program(int argc, char** argv)
{
    CLI::App cli{"zantofluxer: a VGA rotozoomer music demo on an emulated PC with a GF1 wavetable card"};
    cli.set_version_flag("--version", "zantofluxer 0.1");

    SessionOptions options;
    bool headless = false;
    bool no_card = false;
    std::string card_port_text = "220";
    std::string report_path;
    std::string assets_dir;

    cli.add_flag("--headless", headless, "Run in virtual time with no window and no audio device");
    cli.add_flag("--no-card", no_card, "Leave the sound-card slot empty");
    cli.add_option("--card-port", card_port_text, "The card's base port in hex: 210 to 260 (default 220)");
    cli.add_option("--free-memory", options.free_memory_kb,
                   "Conventional memory free when the demo starts, in KB (1 to 640, default 600)")
        ->check(CLI::Range(1u, 640u));
    cli.add_option("--report", report_path, "Write a JSON report of the run to FILE when the demo exits");
    cli.add_option("--assets", assets_dir, "Run on the asset folder DIR instead of the built-in one")
        ->check(CLI::ExistingDirectory);

    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "zantofluxer: %s\n", e.what());
        return EXIT_USAGE;
    }

    options.card = !no_card;
    {
        char* end = nullptr;
        unsigned long port = std::strtoul(card_port_text.c_str(), &end, 16);
        bool valid = !card_port_text.empty() && end != nullptr && *end == '\0' && port >= 0x210 && port <= 0x260 &&
                     port % 0x10 == 0;
        if (!valid) {
            std::fprintf(stderr, "zantofluxer: --card-port: expected one of 210, 220, 230, 240, 250, 260, got \"%s\"\n",
                         card_port_text.c_str());
            return EXIT_USAGE;
        }
        options.card_port = static_cast<std::uint16_t>(port);
    }
    if (!assets_dir.empty()) {
        options.assets = assets_dir;
    }

    try {
        return run_headless(options, report_path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zantofluxer: %s\n", e.what());
        return EXIT_USAGE;
    }
}

} // namespace app
