// The demo's web frontend: one run of the session at a time, driven from the
// page's script (or from node in the tests). The script asks the machine to
// run to a virtual time, then reads what came out through getters: a swap
// into the machine's processor returns to the script before its results
// exist, so the run call itself returns nothing.
//
// What comes out: the card's output as one stream at the settled rate (as in
// the headless run's WAV), the display at any recent virtual time as RGBA
// and the sync view's panel beside it, the report, and on request one hash
// per published frame.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/frontend/frame_ring.h"
#include "app/frontend/keys.h"
#include "app/frontend/sync_view.h"
#include "app/run/audio.h"
#include "app/run/picture.h"
#include "app/run/seek.h"
#include "app/run/session.h"
#include "app/run/shown_picture.h"
#include "app/run/sync_probe.h"
#include "app/view/hud.h"
#include "app/view/scaler.h"
#include "tools/assetio/assetio.h"
#include "tools/assetio/demo_facts.h"
#include "tools/assetio/file_read.h"
#include "web/frame_hash.h"
#include "web/studio.h"

namespace {

using machine::Picoseconds;

// Published frames kept for showing the display behind virtual time: the
// page shows what is heard, some way behind what has been computed (its
// lead, at most 1 s, and the output's latency), so 3.5 s are kept.
constexpr std::size_t KEPT_FRAMES = 245;

struct FrameHash {
    std::uint64_t index;
    std::uint64_t time;
    std::uint64_t hash;
};

class StreamSink final : public app::AudioSink {
public:
    void start(unsigned rate) override { rate_ = rate; }
    void write(const std::int16_t* frames, std::size_t count) override
    {
        pending_.insert(pending_.end(), frames, frames + count * 2);
    }
    unsigned rate() const { return rate_; }
    std::vector<std::int16_t>& pending() { return pending_; }

private:
    unsigned rate_ = 0;
    std::vector<std::int16_t> pending_;
};

class WebRun {
public:
    // On a machine switched on just now: a new one, or the last run's gone
    // back to its power-on copy (`session` and `probe`, which keeps the
    // run's copies for the seeks).
    WebRun(bool hash_frames, const app::SessionOptions& options, std::unique_ptr<app::Session> session,
           std::unique_ptr<app::SyncProbe> probe)
        : hash_frames_(hash_frames), options_(options), session_(std::move(session)), probe_(std::move(probe))
    {
        if (!session_) {
            session_ = std::make_unique<app::Session>(options);
            // The sync view's state is kept with every frame, so that the
            // panel can be shown at any moment, paused or not.
            probe_ = std::make_unique<app::SyncProbe>(session_->pc());
            session_->set_probe(probe_.get());
        }
        collector_.add_sink(&sink_);
        session_->pc().set_frame_listener([this](const machine::VideoFrame& frame) { on_frame(frame); });
    }
    ~WebRun()
    {
        probe_.reset();
        if (session_) {
            session_->pc().set_frame_listener(nullptr);
        }
    }

    // The machine again as it was switched on, for a run of the same data
    // image and card: none when those differ.
    bool power_on_again(const app::SessionOptions& options, std::unique_ptr<app::Session>& session,
                        std::unique_ptr<app::SyncProbe>& probe)
    {
        if (options.packed_image != options_.packed_image || options.card_seam != options_.card_seam ||
            !session_->rewind(0)) {
            return false;
        }
        session_->pc().set_frame_listener(nullptr);
        session = std::move(session_);
        probe = std::move(probe_);
        return true;
    }

    void run_until(Picoseconds until)
    {
        if (!session_->ended()) {
            session_->run_until(until);
        }
        collect_audio();
    }

    // Goes on in virtual time to `at` as the window's seek does, keeping
    // the display at that moment and the frames after it; the card's output
    // before `at` is dropped, so that the stream begins there.
    void seek(Picoseconds at)
    {
        app::ShownPicture shown;
        std::vector<app::ShownPicture> later;
        samples_.clear();
        sink_.pending().clear();
        app::fast_forward(*session_, at, shown, later, samples_, probe_.get());
        session_->pc().set_frame_listener([this](const machine::VideoFrame& frame) { on_frame(frame); });
        ring_.adopt(session_->pc().counters().retraces, shown, later);
        converted_ = ~std::uint64_t{0};
        add_audio();
    }

    void switch_off()
    {
        session_->switch_off();
        collect_audio();
    }

    // Converts the display at virtual time `at` into rgba_ (power-on
    // black before the first frame), unless that frame is the one
    // converted last.
    void show(Picoseconds at)
    {
        const std::uint64_t n = ring_.entry_at(at);
        if (n == converted_) {
            return;
        }
        converted_ = n;
        if (n == 0) {
            rgba_.fill(0);
            for (std::size_t i = 3; i < rgba_.size(); i += 4) {
                rgba_[i] = 255;
            }
            shown_index_ = -1;
            return;
        }
        const app::ShownPicture& shown = ring_.entry(n);
        std::array<std::uint8_t, 768> palette = shown.picture.palette();
        for (std::size_t i = 0; i < shown.picture.pixels.size(); ++i) {
            const std::uint8_t* c = &palette[shown.picture.pixels[i] * 3u];
            rgba_[i * 4] = c[0];
            rgba_[i * 4 + 1] = c[1];
            rgba_[i * 4 + 2] = c[2];
            rgba_[i * 4 + 3] = 255;
        }
        shown_index_ = static_cast<double>(shown.index);
    }

    // Draws the sync view's panel of the frame show() last converted into
    // panel_rgba_, as the window draws it; false when that frame is no
    // longer kept. Before the first frame, an empty panel.
    bool show_panel()
    {
        const bool black = converted_ == 0 || converted_ == ~std::uint64_t{0};
        const app::ShownPicture& shown = ring_.entry(black ? 0 : converted_);
        if (!black && static_cast<double>(shown.index) != shown_index_) {
            return false;
        }
        const std::vector<std::uint32_t> pixels =
            !black ? app::render_hud(shown.hud, shown.picture.dac)
                   : app::render_hud(app::HudState{}, std::array<std::uint8_t, 768>{});
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            panel_rgba_[i * 4] = static_cast<std::uint8_t>(pixels[i] >> 16);
            panel_rgba_[i * 4 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
            panel_rgba_[i * 4 + 2] = static_cast<std::uint8_t>(pixels[i]);
            panel_rgba_[i * 4 + 3] = 255;
        }
        return true;
    }

    // Where the song's next order (`direction` +1) or previous one (-1)
    // from `from` begins, as the window's PageDown and PageUp find it,
    // among the rows played so far: -2 when the next one lies ahead of
    // the machine (the caller runs it on and asks again), the end of the
    // run when the run has ended without one, -1 when there is no
    // previous one.
    double order_start(Picoseconds from, int direction) const
    {
        if (std::optional<Picoseconds> at = app::order_start(probe_->rows(), from, direction)) {
            return static_cast<double>(*at);
        }
        if (direction < 0) {
            return -1;
        }
        return session_->ended() ? static_cast<double>(session_->pc().now()) : -2;
    }

    app::Session& session() { return *session_; }
    StreamSink& sink() { return sink_; }
    const std::uint8_t* rgba() const { return rgba_.data(); }
    const std::uint8_t* panel_rgba() const { return panel_rgba_.data(); }
    double shown_index() const { return shown_index_; }
    std::uint64_t published() const { return published_; }
    const std::vector<FrameHash>& hashes() const { return hashes_; }
    bool audio_settled() const { return collector_.settled(); }
    std::string& text() { return text_; }

private:
    void on_frame(const machine::VideoFrame& frame)
    {
        app::ShownPicture& slot = ring_.receive(frame);
        slot.hud = app::capture_hud(frame.time, frame.index, probe_.get());
        ++published_;
        if (hash_frames_) {
            hashes_.push_back(FrameHash{frame.index, frame.time, web::frame_hash(slot.picture)});
        }
    }

    void collect_audio()
    {
        samples_.clear();
        session_->pull_audio(samples_);
        add_audio();
    }

    void add_audio()
    {
        collector_.add(session_->audio_rate(), samples_);
        session_->settle_audio(collector_, session_->ended());
    }

    bool hash_frames_;
    app::SessionOptions options_;
    std::unique_ptr<app::Session> session_;
    std::unique_ptr<app::SyncProbe> probe_;
    app::AudioCollector collector_;
    StreamSink sink_;
    std::vector<std::int16_t> samples_;
    app::FrameRing ring_{KEPT_FRAMES};
    std::uint64_t converted_ = ~std::uint64_t{0};  // the ring entry in rgba_
    std::uint64_t published_ = 0;
    std::vector<FrameHash> hashes_;
    std::array<std::uint8_t, app::SCREEN_W * app::SCREEN_H * 4> rgba_{};
    double shown_index_ = -1;
    std::array<std::uint8_t, app::HUD_W * app::HUD_H * 4> panel_rgba_{};
    std::string text_;
};

std::unique_ptr<WebRun> current_run;

// The data image the page is handing over, and the one it handed over and
// the checks passed (none: the built-in one).
std::shared_ptr<std::vector<std::uint8_t>> given_image;
std::shared_ptr<const std::vector<std::uint8_t>> data_image;
std::string image_fault;

// An asset folder the page is handing over: its name (for the messages),
// the files it holds under the names of the folder's layout, and what it
// lists (files and folders, the demo's files among them).
struct GivenFolder {
    std::string name;
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;
    std::vector<assetio::FolderEntry> entries;
};
std::unique_ptr<GivenFolder> given_folder;
std::vector<std::string> folder_faults;
std::vector<std::string> folder_warnings;
// The file being written: its name, then its bytes.
std::vector<std::uint8_t> pending_file;
std::size_t pending_name_length = 0;

// Takes the folder handed over as the power-ons' data image when the
// native program's checks find no fault in it; else keeps the image in use
// and lists every fault.
void take_folder(const GivenFolder& folder)
{
    // A file the page did not hand over is one the folder lacks, told as
    // the native reader tells a file that is not there.
    auto read = [&folder](const char* file, std::size_t limit, std::vector<std::uint8_t>& bytes) -> std::string {
        const auto found = folder.files.find(file);
        if (found == folder.files.end()) {
            const std::filesystem::path path(file);
            std::vector<std::string> beside;
            for (const assetio::FolderEntry& entry : folder.entries) {
                const std::filesystem::path listed(entry.name);
                if (listed.parent_path() == path.parent_path()) {
                    beside.push_back(listed.filename().string());
                }
            }
            return "cannot open the file (" + std::string(std::strerror(ENOENT)) +
                   assetio::case_twin(path.filename().string(), beside) + ")";
        }
        if (found->second.size() > limit) {
            return "the file is larger than " + std::to_string(limit) + " bytes";
        }
        bytes = found->second;
        return "";
    };
    auto image = std::make_unique<AssetImage>();
    folder_warnings = assetio::listing_warnings(folder.name, folder.entries);
    folder_faults = assetio::check_asset_files(folder.name, read, *image);
    if (folder_faults.empty()) {
        data_image = std::make_shared<const std::vector<std::uint8_t>>(assetio::pack_image(*image));
    }
}

Picoseconds to_picoseconds(double ps) { return ps <= 0 ? 0 : static_cast<Picoseconds>(ps); }

}  // namespace

// The exported calls. Times cross as doubles of picoseconds: integers up to
// 2^53 ps (about 2.5 hours) are exact. Before the first power-on there is no
// run: the calls then do nothing and the getters give 0 (or null).
extern "C" {

// The largest packed data image there is: a page refuses a larger one by
// its size alone.
EMSCRIPTEN_KEEPALIVE unsigned zf_image_limit() { return static_cast<unsigned>(assetio::packed_image_limit()); }

// A packed data image for the power-ons from now on: the page writes its
// `size` bytes at the address returned, then calls zf_take_image.
EMSCRIPTEN_KEEPALIVE std::uint8_t* zf_image_buffer(unsigned size)
{
    given_image = std::make_shared<std::vector<std::uint8_t>>(size);
    return given_image->data();
}

// Checks the image written into the buffer: 1 when the power-ons take it
// from now on; 0, with the built-in image kept and zf_image_fault telling
// why, when it is refused.
EMSCRIPTEN_KEEPALIVE int zf_take_image()
{
    std::shared_ptr<std::vector<std::uint8_t>> image = std::move(given_image);
    if (!image) {
        image_fault = "no data image was given";
        return 0;
    }
    auto scratch = std::make_unique<AssetImage>();
    image_fault = assetio::load_packed_image(image->data(), image->size(), *scratch);
    if (!image_fault.empty()) {
        return 0;
    }
    data_image = std::move(image);
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* zf_image_fault() { return image_fault.c_str(); }

// The packed data image the power-ons take (null and 0 for the built-in
// one): what another instance of the module is handed to play the same.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zf_packed_image() { return data_image ? data_image->data() : nullptr; }
EMSCRIPTEN_KEEPALIVE unsigned zf_packed_image_size()
{
    return data_image ? static_cast<unsigned>(data_image->size()) : 0;
}

// The names of the files the demo reads from an asset folder, relative to
// it: the files the page looks for in a folder dropped on it.
EMSCRIPTEN_KEEPALIVE unsigned zf_asset_file_count()
{
    return static_cast<unsigned>(assetio::asset_file_names().size());
}
// The program's version, and where its source is published (empty when the
// build was not told).
EMSCRIPTEN_KEEPALIVE const char* zf_version() { return "zantofluxer " ZANTO_VERSION; }
EMSCRIPTEN_KEEPALIVE const char* zf_source_url() { return ZANTO_SOURCE_URL; }

// The maker's facts file, which the page reads too when the folder has it:
// the studio's module checks it (the demo does not read it).
EMSCRIPTEN_KEEPALIVE const char* zf_facts_file_name() { return assetio::DEMO_FACTS_FILE; }
EMSCRIPTEN_KEEPALIVE const char* zf_asset_file_name(unsigned i)
{
    const std::vector<const char*> names = assetio::asset_file_names();
    return i < names.size() ? names[i] : nullptr;
}

// An asset folder handed over from the page: zf_folder_buffer begins it,
// the page writing the folder's name (`name_length` bytes of UTF-8) at the
// address returned; then zf_entry_buffer for each entry of its listing, and
// for each of the demo's files in it zf_file_buffer, the page writing at
// the address returned the file's name in the folder (`name_length` bytes)
// and right after it its `size` bytes; then zf_take_folder.
EMSCRIPTEN_KEEPALIVE char* zf_folder_buffer(unsigned name_length)
{
    given_folder = std::make_unique<GivenFolder>();
    given_folder->name.assign(name_length, '\0');
    return given_folder->name.data();
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* zf_file_buffer(unsigned name_length, unsigned size)
{
    if (!given_folder) {
        return nullptr;
    }
    pending_file.assign(name_length + static_cast<std::size_t>(size), 0);
    pending_name_length = name_length;
    return pending_file.data();
}

// An entry of the folder's listing (a file or, with `is_folder`, a folder,
// the demo's files among them): the page writes its path from the folder's
// top (`name_length` bytes, '/' between the parts) at the address returned.
EMSCRIPTEN_KEEPALIVE char* zf_entry_buffer(unsigned name_length, int is_folder)
{
    if (!given_folder) {
        return nullptr;
    }
    assetio::FolderEntry& entry = given_folder->entries.emplace_back();
    entry.name.assign(name_length, '\0');
    entry.folder = is_folder != 0;
    return entry.name.data();
}

// Files the bytes written at the last zf_file_buffer under their name.
EMSCRIPTEN_KEEPALIVE void zf_file_written()
{
    if (!given_folder || pending_name_length > pending_file.size()) {
        return;
    }
    const auto name_end = pending_file.begin() + static_cast<std::ptrdiff_t>(pending_name_length);
    given_folder->files[std::string(pending_file.begin(), name_end)].assign(name_end, pending_file.end());
    pending_file.clear();
    pending_name_length = 0;
}

// Checks the folder handed over as the native program's --check-assets
// does: 0 when it is fit and the power-ons from now on play it (packed, as
// an exported page's image); else the number of faults, one line each
// (zf_folder_fault), and the image in use stays.
EMSCRIPTEN_KEEPALIVE unsigned zf_take_folder()
{
    std::unique_ptr<GivenFolder> folder = std::move(given_folder);
    if (!folder) {
        folder_faults = {"no asset folder was given"};
        folder_warnings.clear();
    } else {
        take_folder(*folder);
    }
    return static_cast<unsigned>(folder_faults.size());
}

EMSCRIPTEN_KEEPALIVE const char* zf_folder_fault(unsigned i)
{
    return i < folder_faults.size() ? folder_faults[i].c_str() : nullptr;
}

// What the folder last taken lists that the demo does not read, as the
// native --check-assets warns of it, one line each; no fault.
EMSCRIPTEN_KEEPALIVE unsigned zf_folder_warning_count() { return static_cast<unsigned>(folder_warnings.size()); }
EMSCRIPTEN_KEEPALIVE const char* zf_folder_warning(unsigned i)
{
    return i < folder_warnings.size() ? folder_warnings[i].c_str() : nullptr;
}

// Switches on a machine with the demo loaded (for the same data image and
// card, the last run's put back to its power-on state, its copies kept for
// the seeks that follow); `hash_frames` keeps a
// hash of every published frame, and `hardware_seam` has the card blend a
// loop's last step toward the next byte in its memory, as the card itself
// plays it (else toward the loop's first byte).
EMSCRIPTEN_KEEPALIVE void zf_power_on(int hash_frames, int hardware_seam)
{
    app::SessionOptions options;
    options.packed_image = data_image;
    options.packed_image_checked = true;  // checked as it was taken, or packed from a checked folder
    options.card_seam = hardware_seam != 0 ? machine::Gf1Seam::hardware : machine::Gf1Seam::loop;
    // The same image and card go back to the last run's power-on copy, which
    // keeps that run's copies for the seeks.
    std::unique_ptr<app::Session> session;
    std::unique_ptr<app::SyncProbe> probe;
    if (current_run && !current_run->power_on_again(options, session, probe)) {
        session.reset();
        probe.reset();
    }
    current_run.reset();
    current_run = std::make_unique<WebRun>(hash_frames != 0, options, std::move(session), std::move(probe));
}

EMSCRIPTEN_KEEPALIVE void zf_run_until(double until_ps)
{
    if (current_run) {
        current_run->run_until(to_picoseconds(until_ps));
    }
}

// Takes the machine just switched on to `at` (picoseconds) as the window's
// seek does, from the run's newest copy before it; the stream then begins
// at that moment.
EMSCRIPTEN_KEEPALIVE void zf_seek(double at_ps)
{
    if (current_run) {
        current_run->seek(to_picoseconds(at_ps));
    }
}

EMSCRIPTEN_KEEPALIVE void zf_switch_off()
{
    if (current_run) {
        current_run->switch_off();
    }
}

// How many copies of the run the machine keeps for its seeks.
EMSCRIPTEN_KEEPALIVE unsigned zf_copy_count()
{
    return current_run ? static_cast<unsigned>(current_run->session().snapshots().count()) : 0;
}

EMSCRIPTEN_KEEPALIVE int zf_ended() { return current_run && current_run->session().ended() ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE double zf_now_ps()
{
    return current_run ? static_cast<double>(current_run->session().pc().now()) : 0;
}

EMSCRIPTEN_KEEPALIVE double zf_frames_published()
{
    return current_run ? static_cast<double>(current_run->published()) : 0;
}

// The audio stream: 0 until its rate has settled.
EMSCRIPTEN_KEEPALIVE unsigned zf_audio_rate()
{
    return current_run && current_run->audio_settled() ? current_run->sink().rate() : 0;
}

// Interleaved left, right 16-bit frames produced since the last take.
EMSCRIPTEN_KEEPALIVE const std::int16_t* zf_audio_data()
{
    return current_run ? current_run->sink().pending().data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE unsigned zf_audio_frames()
{
    return current_run ? static_cast<unsigned>(current_run->sink().pending().size() / 2) : 0;
}
EMSCRIPTEN_KEEPALIVE void zf_audio_taken()
{
    if (current_run) {
        current_run->sink().pending().clear();
    }
}

// Converts the display at a virtual time (that frame is converted once,
// however often it is asked for); 0 before the first power-on.
EMSCRIPTEN_KEEPALIVE int zf_show(double at_ps)
{
    if (!current_run) {
        return 0;
    }
    current_run->show(to_picoseconds(at_ps));
    return 1;
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zf_rgba() { return current_run ? current_run->rgba() : nullptr; }
// The retrace index of the frame zf_show last converted, -1 for power-on black.
EMSCRIPTEN_KEEPALIVE double zf_shown_index() { return current_run ? current_run->shown_index() : -1; }

// The sync view's panel of the frame zf_show last converted, as RGBA of
// 240 x 400 (zf_panel_width, zf_panel_height); null when that frame is no
// longer kept.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zf_panel_rgba()
{
    return current_run && current_run->show_panel() ? current_run->panel_rgba() : nullptr;
}
EMSCRIPTEN_KEEPALIVE int zf_panel_width() { return app::HUD_W; }
EMSCRIPTEN_KEEPALIVE int zf_panel_height() { return app::HUD_H; }

EMSCRIPTEN_KEEPALIVE const char* zf_report()
{
    if (!current_run) {
        return nullptr;
    }
    current_run->text() = current_run->session().report_json();
    return current_run->text().c_str();
}

// Frame hashes as (index, time in ps, hash) triples of 64-bit values.
EMSCRIPTEN_KEEPALIVE const FrameHash* zf_hashes() { return current_run ? current_run->hashes().data() : nullptr; }
EMSCRIPTEN_KEEPALIVE unsigned zf_hash_count()
{
    return current_run ? static_cast<unsigned>(current_run->hashes().size()) : 0;
}

// When the retrace that publishes frame `index` begins, in picoseconds: the
// moments a step by one frame goes to.
EMSCRIPTEN_KEEPALIVE double zf_retrace_start(double index)
{
    return static_cast<double>(machine::Pc::retrace_start(index <= 0 ? 0 : static_cast<std::uint64_t>(index)));
}

// Where the picture goes in a view of `width` x `height` device pixels, as
// in the window: at 4:3, or with `whole` by whole-number factors where they
// fit; with `panel`, the sync view's panel beside it. Read back as x, y,
// width, height of the picture, then of the panel (zeros without it).
EMSCRIPTEN_KEEPALIVE const int* zf_picture_rect(int width, int height, int whole, int panel)
{
    static std::array<int, 8> rects{};
    const app::Placement placed = app::place_picture(app::Size{width, height}, whole != 0, panel != 0);
    const app::Rect& r = placed.picture;
    const app::Rect& p = placed.panel;
    rects = {r.x, r.y, r.width, r.height, p.x, p.y, p.width, p.height};
    return rects.data();
}

// Where the song's next order (`direction` 1) or previous one (-1) from a
// moment begins, in picoseconds, as PageDown and PageUp go in the window;
// -1 where there is none, -2 where the next one lies ahead of the machine:
// the page runs it on (zf_run_until) and asks again. (A call that runs the
// machine could not return the answer.)
EMSCRIPTEN_KEEPALIVE double zf_order_start(double from_ps, int direction)
{
    return current_run ? current_run->order_start(to_picoseconds(from_ps), direction < 0 ? -1 : 1) : -1;
}

// The keys of the window and the page and their actions, as JSON
// (app/frontend/keys.h): the page's key handling and its list of keys.
EMSCRIPTEN_KEEPALIVE const char* zf_key_table()
{
    static const std::string table = app::key_table_json();
    return table.c_str();
}

}  // extern "C"

std::shared_ptr<const std::vector<std::uint8_t>> web::image_in_use() { return data_image; }
