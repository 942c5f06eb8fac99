/*
 * Declares the program's options to a CLI11 parser and fills a Words record from the command line.
 * The parser is bound to the fields of that record, so parsing writes straight into them, mostly
 * as raw text whose meaning is checked later by the code that reads the record. Before the parser
 * runs, the words go through the program's own check, which asks the parser for the shape of each
 * option, and a request for help or the version is answered. After it, the names of the options
 * found are collected, so that later code can tell an option given from a default.
 */
#include "app/cli/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "app/cli/options.h"
#include "app/cli/version.h"
#include "app/error.h"
#include "app/modules/modules.h"
#include "app/outputs/containers.h"

namespace app {

namespace {

// Handed to the parser as its description, which Help prints under the usage line.
constexpr const char* SUMMARY = "A VGA rotozoomer music demo on an emulated PC with a GF1 wavetable card.\n"
                                "With no options it plays in a window with sound; the output options run it\n"
                                "headless, in virtual time, as fast as the host allows.";

// Printed as the footer of the help. The 2 named here is EXIT_USAGE, so the text has to change
// along with that constant.
constexpr const char* EXIT_STATUS = "Exit status: 0 when the demo ends (also with its own message) or the window\n"
                                    "is closed; 2 for a bad option or value, an output that cannot be written,\n"
                                    "a missing module or no display; 128 + N when signal N ends a run with\n"
                                    "outputs, which removes what it had begun to write.\n"
                                    "\n"
                                    "Making a demo of your own: the maker's guide, making-a-demo.md, comes with\n"
                                    "the program's documentation (docs/ in its source); --new-folder DIR is the\n"
                                    "place to start.";

// The usage line first, then what the program is, as help2man reads it.
class Help : public CLI::Formatter {
public:
    // The description is appended here, and make_description returns nothing, so that it appears
    // once and after the usage line instead of before it.
    std::string make_usage(const CLI::App* app, std::string name) const override
    {
        return CLI::Formatter::make_usage(app, std::move(name)) + "\n" + app->get_description() + "\n";
    }
    std::string make_description(const CLI::App*) const override { return ""; }
    // "-q, --quiet", as Debian's programs write a short and a long name.
    std::string make_option_name(const CLI::Option* option, bool positional) const override
    {
        // The base class joins the names with a bare comma; each comma gets a space after it, so
        // "-q,--quiet" becomes "-q, --quiet".
        std::string names;
        for (char c : CLI::Formatter::make_option_name(option, positional)) {
            names += c == ',' ? std::string(", ") : std::string(1, c);
        }
        return names;
    }
};

// Each option is bound by reference to a field of `words`, which must therefore outlive the
// parser. Times and sizes stay text here; check_choices parses them and refuses options that do
// not go together. Within a group the help lists options in the order they are added.
void add_running_options(CLI::App& cli, Words& words)
{
    const char* group = "Running";
    cli.add_flag("--headless", words.headless, "Run with no window and no audio device, in virtual time")->group(group);
    cli.add_option("--start-at", words.start_at,
                   "Begin at SECONDS of virtual time, or at the tick that plays ORDER:ROW of the song: the machine "
                   "runs there from power-on first")
        ->type_name("SECONDS|ORDER:ROW")
        ->group(group);
    cli.add_option("--stop-at", words.stop_at,
                   "Switch the machine off at SECONDS of virtual time if the demo still runs")
        ->type_name("SECONDS")
        ->group(group);
    cli.add_flag("-q,--quiet", words.quiet, "Print neither the progress bar nor the demo's own text (errors still)")
        ->group(group);
    cli.add_flag("--fullscreen", words.fullscreen, "Start the window in full screen (Alt+Enter toggles)")->group(group);
    cli.add_option("--window-size", words.window_size, "The window's size (default 1280x960)")
        ->type_name("WxH")
        ->group(group);
    cli.add_flag("--integer-scale", words.integer_scale, "Enlarge by whole numbers only, nearest to 4:3")->group(group);
    cli.add_option("--scaling", words.scaling,
                   "sharp: smooth only at pixel edges; nearest: plain pixel repeat (default: sharp when a graphics "
                   "processor draws)")
        ->type_name("sharp|nearest")
        ->group(group);
    cli.add_flag("--mute", words.mute, "Play the window without sound")->group(group);
}

// One option of the outputs' table: its value goes into `words`.
CLI::Option* add_output_option(CLI::App& cli, Words& words, const char* name, const char* value_name,
                               const std::string& help, bool repeatable, const char* group)
{
    // Creates the entry for this option, given or not, because the parser needs a vector to write
    // into. The parser keeps a reference to it, so the entry must stay in place until parsing is
    // over; read_command_line then erases those not given.
    std::vector<std::string>& values = words.outputs.values[name];
    // A vector option would otherwise take all the plain words that follow it; expected(1) limits
    // it to one value for each time the name appears. Where the option is not repeatable, the
    // policy below would keep b out of the values a and b.
    CLI::Option* option = cli.add_option(name, values, help)->type_name(value_name)->expected(1)->group(group);
    // One value, or (repeatable) one each time it is given.
    option->multi_option_policy(repeatable ? CLI::MultiOptionPolicy::TakeAll : CLI::MultiOptionPolicy::TakeLast);
    return option;
}

// Each kind of output of the table and its settings, in the table's order:
// the makers' ones go with the makers' options.
void add_output_options(CLI::App& cli, Words& words, bool for_makers, const char* group)
{
    // Called once for each value of `for_makers`, so that every kind is added in exactly one of
    // the two passes. Adding the same name twice would make CLI11 throw.
    for (const OutputKind* kind : output_kinds()) {
        if (kind->for_makers != for_makers) {
            continue;
        }
        add_output_option(cli, words, kind->option, kind->value_name, kind->help(), kind->repeatable, group);
        for (const OutputSetting& setting : kind->settings) {
            // Settings are added right after their kind and are not repeatable, whatever the kind
            // itself is. That a setting needs its kind is not declared to the parser; check_mode
            // sees to it.
            add_output_option(cli, words, setting.option, setting.value_name, setting.help(), false, group);
        }
    }
}

// The pairings the help texts mention, such as --watch with --assets, are not declared to the
// parser. The modes and check_choices test them through Words::has, which goes by the option's
// name and not the field's: "--as" is stored in `texture`.
void add_maker_options(CLI::App& cli, Words& words)
{
    const char* group = "For demo makers";
    cli.add_option("--assets", words.assets, "Run on the asset folder DIR instead of the built-in one")
        ->type_name("DIR")
        ->group(group);
    cli.add_option("--check-assets", words.check_assets,
                   "Check the asset folder DIR, list every fault, run nothing (exit 0 when fit)")
        ->type_name("DIR")
        ->group(group);
    cli.add_option("--new-folder", words.new_folder,
                   "Write the built-in demo's asset folder as DIR (new or empty), a start for --assets; runs nothing")
        ->type_name("DIR")
        ->group(group);
    cli.add_option("--import-music", words.import_music,
                   "With --assets DIR: turn the S3M module FILE into DIR's music/song.s3m, one the demo plays, and "
                   "list what changed and what still plays otherwise")
        ->type_name("FILE")
        ->group(group);
    cli.add_flag("--add-events", words.add_events,
                 "With --import-music: add the demo events that play DIR's script to its end (its X commands become "
                 "pans)")
        ->group(group);
    cli.add_option("--import-picture", words.import_picture,
                   "With --assets DIR and --as: map the PNG or JPEG FILE onto DIR's source palette as that texture")
        ->type_name("FILE")
        ->group(group);
    cli.add_option("--as", words.texture, "With --import-picture: the texture it becomes")
        ->type_name("background|overlay0..overlay3")
        ->group(group);
    cli.add_flag("--dither", words.dither, "With --import-picture: an ordered dither before the nearest colour")
        ->group(group);
    cli.add_option("--import-palette", words.import_palette,
                   "With --assets DIR: make DIR's palettes/source.pal from the colours of the PNG or JPEG FILE")
        ->type_name("FILE")
        ->group(group);
    cli.add_flag("--watch", words.watch,
                 "With --assets in a window: reload the folder when a file of it changes, at the same moment of "
                 "the run")
        ->group(group);
    cli.add_flag("--hud", words.hud,
                 "Show the sync view beside the picture: in the window (H toggles it), screenshots and videos")
        ->group(group);
    // The makers' outputs are added at this point so that the help lists them after --hud and
    // before the exports.
    add_output_options(cli, words, true, group);
    cli.add_option("--export-page", words.export_page,
                   "With --assets: write the page playing DIR as FILE.html, one file that opens from disk "
                   "(- for standard output)")
        ->type_name("FILE")
        ->group(group);
    cli.add_option("--page-url", words.page_url,
                   "With --export-page: the page's own absolute URL, which it names as og:url; its preview goes "
                   "beside it as FILE.png and is named by its URL as og:image")
        ->type_name("URL")
        ->group(group);
    cli.add_option("--export-dos", words.export_dos,
                   "With --assets: write the DOS program playing DIR as FILE.EXE, for a 386 with a GF1 card "
                   "(- for standard output)")
        ->type_name("FILE")
        ->group(group);
}

void add_machine_options(CLI::App& cli, Words& words)
{
    const char* group = "The emulated PC";
    cli.add_flag("--no-card", words.no_card, "Leave the sound-card slot empty")->group(group);
    cli.add_option("--card-port", words.card_port, "The card's base port in hex digits: 210 to 260 (default 220)")
        ->type_name("HEX")
        ->group(group);
    cli.add_option("--card-seam", words.card_seam,
                   "What a looped sample's last step blends toward: loop (its first byte, default) or hardware "
                   "(the next byte in the card's memory, as the card itself plays it)")
        ->type_name("loop|hardware")
        ->group(group);
    // The limits come from the same constants check_machine tests against, so the help and the
    // check stay in step.
    cli.add_option("--free-memory", words.free_memory,
                   "Conventional memory free when the demo starts, in KB (" + std::to_string(MIN_FREE_MEMORY_KB) +
                       " to " + std::to_string(MAX_FREE_MEMORY_KB) + ", default " +
                       std::to_string(machine::DEFAULT_FREE_MEMORY_KB) + ")")
        ->type_name("KB")
        ->group(group);
}

// The version and where the program finds its modules; a module found
// nowhere names every folder it was looked for in and its package.
std::string version_text()
{
    // Built before the search for modules, so that the version can still be returned when that
    // search throws.
    std::string text = std::string("zantofluxer ") + VERSION;
    std::vector<ModuleFile> modules;
    try {
        modules = module_files();
    } catch (const Failure& failure) {
        // No /proc to find the program's folder by: the version still stands.
        return text + "\nmodules: " + failure.what();
    }
    for (const ModuleFile& module : modules) {
        text += std::string("\n") + module.name + " module: ";
        // Tested before the path, so a built-in module is reported as such whether or not it also
        // has a path.
        if (module.built_in) {
            text += "built in";
        } else if (module.path) {
            text += module.path->string();
        } else {
            text +=
                std::string("not found, looked for in ") + looked_for() + " (package zantofluxer-" + module.name + ")";
        }
    }
    // Ends without a newline; read_command_line adds one when it prints the text itself.
    return text;
}

// The parser's view of an option, for the checks before it parses.
OptionShape shape_of(const CLI::App& cli, const std::string& name)
{
    // A name the parser does not know gives a null pointer here instead of an exception, and the
    // caller gets an empty shape.
    const CLI::Option* option = cli.get_option_no_throw(name);
    if (option == nullptr) {
        return {};
    }
    // A flag expects no value, so its maximum is 0. --mute gives {true, "", false}, --stop-at
    // gives {true, "SECONDS", false}, and a repeatable output has true in the last place.
    const bool takes_value = option->get_expected_max() > 0;
    return {true, takes_value ? option->get_type_name() : "",
            option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll};
}

}  // namespace

std::optional<int> read_command_line(int argc, char** argv, Words& words)
{
    CLI::App cli{SUMMARY, "zantofluxer"};
    // The same words on every system: a name starting with / is a path.
    cli.allow_windows_style_options(false);
    cli.formatter(std::make_shared<Help>());
    // Has to follow the call that installs Help, since the width is set on whichever formatter the
    // parser holds at that moment.
    cli.get_formatter()->column_width(30);
    cli.set_help_flag("-h,--help", "Print this help and exit");
    // The function itself is passed, not its result, so the modules are searched for only when the
    // version is asked for.
    cli.set_version_flag("--version", version_text, "Print the version and the modules found, and exit");
    cli.footer(EXIT_STATUS);
    // The order of these four calls is the order of the groups in the help.
    add_running_options(cli, words);
    add_output_options(cli, words, false, "Outputs (each runs the demo headless)");
    add_maker_options(cli, words);
    add_machine_options(cli, words);

    // Every option must have been added by now, as the check looks up their shapes in the parser.
    // Running it before the parser lets faults be reported in the program's own words.
    std::string fault = command_line_fault(argc, argv, [&cli](const std::string& name) { return shape_of(cli, name); });
    if (!fault.empty()) {
        std::fprintf(stderr, "zantofluxer: %s\n", fault.c_str());
        return EXIT_USAGE;
    }
    // The words before the help or the version are all options and values
    // (a value that is an option is refused above), so the first one seen
    // is where the program stops.
    for (int i = 1; i < argc; ++i) {
        // The first such word wins: "--mute --version --help" prints the version only. The return
        // comes before the parse, so `words` keeps its defaults.
        if (is_help_or_version(argv[i])) {
            std::string text = std::string(argv[i]) == "--version" ? version_text() + "\n" : cli.help();
            std::fwrite(text.data(), 1, text.size(), stdout);
            return 0;
        }
    }
    try {
        // CallForHelp and CallForVersion derive from ParseError, so their handlers must stand
        // before the general one, or a request for help would be reported as an unreadable line.
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        // The checks above leave the parser nothing to refuse; should it
        // still, its words are not the program's.
        std::fprintf(stderr, "zantofluxer: the command line cannot be read; see --help\n");
        return EXIT_USAGE;
    }
    // Counts are used because a value cannot show whether it was typed: --card-port 220 equals the
    // default. get_name returns the long name, so -q is recorded as "--quiet". The set must be
    // complete before the outputs' words are filtered by it.
    for (const CLI::Option* option : cli.get_options()) {
        if (option->count() > 0) {
            words.given.insert(option->get_name());
        }
    }
    // The outputs' words hold the options given only.
    std::erase_if(words.outputs.values, [&words](const auto& entry) { return !words.has(entry.first); });
    // Copied because a kind of output is handed only the outputs' part of the words when it reads
    // its value.
    words.outputs.hud = words.hud;
    return std::nullopt;
}

}  // namespace app
