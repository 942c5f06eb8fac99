// The page's studio: the files the native program makes of the folder at
// hand, made in the page with the native code: the exported page and DOS
// program (app/export's page_making), the run's sound as WAV, a picture as
// PNG and the timeline as CSV (app/outputs' encoders). Built into a module
// of its own, loaded only when the page saves something, beside the
// frontend's calls (the folder is handed over through them) in an instance
// of its own: each save runs its own machine, and the run the page plays
// goes on undisturbed.
//
// The caller writes what a save is made from (the web build's single-file
// page, the DOS program, the folder's demo.txt) at zf_studio_input(size),
// calls the save, and when zf_studio_made() reads the file at
// zf_studio_output() (its size from zf_studio_output_size()), else the
// fault from zf_studio_fault().
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/export/page_making.h"
#include "app/outputs/png_encode.h"
#include "app/outputs/timeline.h"
#include "app/outputs/wav_header.h"
#include "app/run/seek.h"
#include "tools/assetio/assetio.h"
#include "tools/assetio/demo_facts.h"
#include "web/studio.h"

// The DOS build's program (web/studio_program.cpp).
extern "C" const std::uint8_t zanto_dos_program_begin[];
extern "C" const std::uint8_t zanto_dos_program_end[];

namespace {

// The run goes in slices this long, as the native headless run does.
constexpr machine::Picoseconds SLICE_PS = machine::PS_PER_SECOND / 4;

std::vector<std::uint8_t> input;
std::vector<std::uint8_t> output;
std::string fault;
bool made = false;  // the last save's outcome
assetio::DemoFacts facts;
std::vector<std::string> facts_faults;
std::string folder_name;

// The session options of the folder at hand.
app::SessionOptions folder_options()
{
    app::SessionOptions options;
    options.packed_image = web::image_in_use();
    return options;
}

// The packed image of the folder at hand: the one taken, or the built-in.
std::vector<std::uint8_t> packed_in_use()
{
    const auto image = web::image_in_use();
    if (image) {
        return *image;
    }
    auto built_in = std::make_unique<AssetImage>();
    assetio::load_embedded_assets(*built_in);
    return assetio::pack_image(*built_in);
}

// The card's output as a WAV file in memory, as the program's --wav writes
// a file: the header's lengths filled in at the end.
class WavBytes final : public app::AudioSink {
public:
    explicit WavBytes(std::vector<std::uint8_t>& out) : out_(out) {}
    void start(unsigned rate) override
    {
        rate_ = rate;
        out_.assign(app::WAV_HEADER_BYTES, 0);
    }
    void write(const std::int16_t* frames, std::size_t count) override
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(frames);  // little-endian, as the file
        out_.insert(out_.end(), bytes, bytes + count * app::WAV_CHANNELS * app::WAV_BYTES_PER_SAMPLE);
    }
    bool finish()
    {
        const std::size_t data = out_.size() - app::WAV_HEADER_BYTES;
        if (out_.size() < app::WAV_HEADER_BYTES || data > 0xFFFFFFFFu - app::WAV_HEADER_BYTES) {
            return false;
        }
        app::wav_header(out_.data(), rate_, static_cast<std::uint32_t>(app::WAV_HEADER_BYTES - 8 + data),
                        static_cast<std::uint32_t>(data));
        return true;
    }

private:
    std::vector<std::uint8_t>& out_;
    unsigned rate_ = 0;
};

void done(const std::string& why)
{
    fault = why;
    made = why.empty();
    if (!why.empty()) {
        output.clear();
    }
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint8_t* zf_studio_input(unsigned size)
{
    input.assign(size, 0);
    return input.data();
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* zf_studio_output() { return output.data(); }
EMSCRIPTEN_KEEPALIVE unsigned zf_studio_output_size() { return static_cast<unsigned>(output.size()); }
EMSCRIPTEN_KEEPALIVE const char* zf_studio_fault() { return fault.c_str(); }
// Whether the last save made its file: a call that runs the machine returns
// before its results are in its return value (web/README.md), so the saves
// return nothing and the outcome is read here.
EMSCRIPTEN_KEEPALIVE int zf_studio_made() { return made ? 1 : 0; }

// The folder's demo.txt (the input), or with `given` 0 none: checked as the
// native check does, its faults named under the folder's name (written at
// zf_studio_name(length) first, as the folder's other faults carry it), for the page saves from now on. The number
// of faults, each read with zf_studio_facts_fault; what it holds in one
// line from zf_studio_facts().
EMSCRIPTEN_KEEPALIVE char* zf_studio_name(unsigned length)
{
    folder_name.assign(length, '\0');
    return folder_name.data();
}

EMSCRIPTEN_KEEPALIVE unsigned zf_studio_take_facts(int given)
{
    facts = assetio::DemoFacts{};
    facts_faults.clear();
    if (given != 0) {
        if (input.size() > assetio::DEMO_FACTS_LIMIT) {
            facts.given = true;
            facts_faults.push_back((std::filesystem::path(folder_name) / assetio::DEMO_FACTS_FILE).string() +
                                   ": the file is larger than " + std::to_string(assetio::DEMO_FACTS_LIMIT) + " bytes");
        } else {
            facts_faults = assetio::parse_demo_facts(folder_name, input, facts);
        }
        fault = assetio::describe_demo_facts(folder_name, facts);
    } else {
        fault.clear();
    }
    return static_cast<unsigned>(facts_faults.size());
}

EMSCRIPTEN_KEEPALIVE const char* zf_studio_facts_fault(unsigned i)
{
    return i < facts_faults.size() ? facts_faults[i].c_str() : nullptr;
}

// The exported page of the folder at hand, made from the web build's
// single-file page (the input), as --export-page makes it.
EMSCRIPTEN_KEEPALIVE void zf_studio_export_page()
{
    if (!facts_faults.empty()) {
        done(facts_faults.front());
        return;
    }
    app::MakerPage maker;
    maker.facts = facts;
    std::string why = app::take_preview(folder_options(), facts.preview_ms, maker.preview_png);
    if (why.empty()) {
        why = app::make_page(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()),
                             packed_in_use(), maker, output);
    }
    done(why);
}

// The DOS program of the folder at hand, made from the DOS build's program
// that the module carries (or, with `given`, the input), as --export-dos
// makes it.
EMSCRIPTEN_KEEPALIVE void zf_studio_export_dos(int given)
{
    if (given == 0) {
        input.assign(zanto_dos_program_begin, zanto_dos_program_end);
        if (input.empty()) {
            done("this page was built without the DOS program");
            return;
        }
    }
    auto image = std::make_unique<AssetImage>();
    const std::vector<std::uint8_t> packed = packed_in_use();
    if (!assetio::unpack_image(packed.data(), packed.size(), *image)) {
        done("the data image in use is damaged");
        return;
    }
    done(app::make_dos_program(input, *image, output));
}

// The whole run's sound as a WAV file, as --wav writes it: a run with no
// display attached, its card output settled and collected as the headless
// run does.
EMSCRIPTEN_KEEPALIVE void zf_studio_wav()
{
    if (app::Session::active()) {
        done("another run is in progress");
        return;
    }
    auto session = std::make_unique<app::Session>(folder_options());
    session->pc().set_display_attached(false);
    app::AudioCollector collector;
    WavBytes wav(output);
    collector.add_sink(&wav);
    std::vector<std::int16_t> samples;
    machine::Picoseconds target = 0;
    for (bool running = true; running;) {
        target += SLICE_PS;
        running = session->run_until(target);
        samples.clear();
        session->pull_audio(samples);
        collector.add(session->audio_rate(), samples);
        session->settle_audio(collector, !running);
    }
    done(wav.finish() ? "" : "more sound than a WAV file holds");
}

// The picture at `at_ms` (milliseconds of virtual time; the last one when
// the run ends before) as the indexed PNG --screenshot writes.
EMSCRIPTEN_KEEPALIVE void zf_studio_screenshot(double at_ms)
{
    auto picture = std::make_unique<app::Picture>();
    std::string why = app::picture_at(folder_options(), at_ms <= 0 ? 0 : static_cast<std::uint32_t>(at_ms), *picture);
    if (why.empty()) {
        why = app::encode_indexed_png(*picture, output);
    }
    done(why);
}

// The whole run's timeline as --timeline FILE.csv (or, with `json`,
// FILE.json) writes it.
EMSCRIPTEN_KEEPALIVE void zf_studio_timeline(int json)
{
    if (app::Session::active()) {
        done("another run is in progress");
        return;
    }
    auto replay = std::make_unique<app::Replay>(folder_options(), true);
    replay->session().run_to_end();
    replay->probe()->finish();
    const std::string text =
        app::timeline_text(replay->probe()->events(), json != 0 ? app::TimelineFormat::json : app::TimelineFormat::csv);
    output.assign(text.begin(), text.end());
    done("");
}

}  // extern "C"
