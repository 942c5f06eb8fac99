/*
 * Runs the demo on an emulated PC for a frontend. The constructor fills the data image, resets the
 * demo's records, builds the machine with its card and lays the power-on copy. run_until then
 * moves virtual time on in steps that stop where a copy is due, and rewind goes back to one of
 * those copies. Sound leaves through the card's output side, and report_json reads the machine's
 * counters together with the demo's global records.
 */
#include "app/run/session.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "control/demo.h"
#include "player/player.h"
#include "sound/gf1.h"
#include "visuals/visuals.h"

#include "tools/assetio/assetio.h"

namespace app {

namespace {
// Raised only once image, machine and card are in place, so a constructor that throws on a refused
// folder leaves it false and another session can be tried.
bool session_alive = false;

// What an audio stream of a run without a card runs at.
constexpr unsigned EMPTY_SLOT_RATE = 44100;
// How long a program that never starts the music runs before its sound
// stream takes the card's rate as it stands.
constexpr machine::Picoseconds AUDIO_SETTLE_PS = machine::PS_PER_SECOND;

// A packed image wins over a folder, and the embedded assets serve when neither is given. A
// reported error becomes an exception, thrown before a machine exists.
void fill_data_image(const SessionOptions& options)
{
    std::string error;
    if (options.packed_image) {
        const std::vector<std::uint8_t>& bytes = *options.packed_image;
        if (!options.packed_image_checked) {
            error = assetio::load_packed_image(bytes.data(), bytes.size(), asset_image);
        } else if (!assetio::unpack_image(bytes.data(), bytes.size(), asset_image)) {
            error = "the data image is damaged";
        }
    } else if (options.assets) {
        error = assetio::load_asset_folder(*options.assets, asset_image);
    } else {
        assetio::load_embedded_assets(asset_image);
    }
    if (!error.empty()) {
        throw std::runtime_error(error);
    }
    reset_work_palette();
}
// The demo's passes left undrawn, drawn into `pc`'s frame buffer from the
// host's side.
void draw_undrawn_passes_on(machine::Pc& pc)
{
    machine::PcBus* previous = machine::bind_pc_bus(&pc);
    draw_undrawn_passes();
    machine::bind_pc_bus(previous);
}
}  // namespace

bool Session::active() { return session_alive; }

Session::Session(const SessionOptions& options) : options_(options)
{
    // Tested before anything is touched: filling the image or resetting the records here would
    // spoil the session that is running.
    if (session_alive) {
        throw std::logic_error("only one demo session can run at a time");
    }
    fill_data_image(options_);
    demo_reset_state();
    machine::MachineConfig config;
    config.free_memory_kb = options_.free_memory_kb;
    pc_ = std::make_unique<machine::Pc>(config);
    power_on_rate_ = EMPTY_SLOT_RATE;
    if (options_.card) {
        card_ = make_sound_card(options_.card_seam);
        power_on_rate_ = card_.audio->rate();
        // Only ownership moves; the card object stays where it is, so card_.audio still reaches it
        // through the adapter.
        pc_->insert_card(std::move(card_.card), options_.card_port);
    }
    session_alive = true;
    // thin_out never drops the first copy, so rewind can fall back on this one whenever the
    // machine could be copied.
    snapshots_.lay(*pc_, nullptr);  // power-on
}

Session::~Session() { session_alive = false; }

bool Session::run_until(machine::Picoseconds until)
{
    static const std::function<void()> demo = [] { demo_main(); };
    const std::function<void()>& program = options_.program ? options_.program : demo;
    // In steps to each moment a copy is due; the machine stops at its first
    // port access from then on, and a copy is laid there.
    bool running = true;
    do {
        // next_due lies strictly after now, so the loop moves on: with copies every 4 s, now at 5
        // s and until at 30 s, the step ends at 8 s.
        const machine::Picoseconds step = std::min(until, snapshots_.next_due(pc_->now()));
        running = pc_->run(program, step);
        // The step may have ended at until rather than at a due moment, and after a rewind the
        // stretch may have its copy already, so due() decides: stopping at 6 s with a copy from 4
        // s lays none.
        if (running && pc_->now() >= step && snapshots_.due(pc_->now())) {
            draw_undrawn_passes_on(*pc_);  // a copy holds the screen as drawn
            snapshots_.lay(*pc_, probe_);
        }
    } while (running && pc_->now() < until);
    return running;
}

std::optional<machine::Picoseconds> Session::rewind(machine::Picoseconds at)
{
    return snapshots_.restore(*pc_, probe_, at);
}

void Session::set_display_attached(bool attached)
{
    if (attached) {
        draw_undrawn_passes_on(*pc_);
    }
    pc_->set_display_attached(attached);
}

void Session::set_quiet(bool quiet)
{
    if (pc_->card() != nullptr) {
        pc_->card()->set_quiet(quiet);
    }
}

unsigned Session::audio_rate() const { return card_.audio != nullptr ? card_.audio->rate() : 0; }

void Session::pull_audio(std::vector<std::int16_t>& out)
{
    if (card_.audio != nullptr) {
        // drain hands over only what has been rendered, so the card is brought up to the present
        // moment first.
        card_.audio->render_until(pc_->now());
        card_.audio->drain(out);
    }
}

void Session::settle_audio(AudioCollector& collector, bool over) const
{
    if (!collector.settled() && (over || pc_->counters().timer_was_hooked || pc_->now() >= AUDIO_SETTLE_PS)) {
        // With nothing collected yet (a run taken to the very start of a
        // retrace keeps no sound), the stream takes the rate the card runs
        // at now; the power-on rate only stands in for an empty slot.
        const unsigned rate = audio_rate();
        collector.settle(rate != 0 ? rate : power_on_rate_);
    }
}

namespace {

// Builds one JSON object as text. first_ tells key() whether a comma is due and depth_ sets the
// indent; each open() needs its close(), and names are written without escaping.
class Json {
public:
    void field(const char* name, const std::string& value)
    {
        key(name);
        text_ += '"';
        for (unsigned char c : value) {
            if (c == '"' || c == '\\') {
                text_ += '\\';
                text_ += static_cast<char>(c);
            } else if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                text_ += esc;
            } else {
                text_ += static_cast<char>(c);
            }
        }
        text_ += '"';
    }
    void field(const char* name, std::int64_t value)
    {
        key(name);
        text_ += std::to_string(value);
    }
    void seconds(const char* name, machine::Picoseconds ps)
    {
        key(name);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.6f", static_cast<double>(ps) / 1e12);
        text_ += buffer;
    }
    void open(const char* name)
    {
        key(name);
        text_ += '{';
        first_ = true;
        ++depth_;
    }
    void close()
    {
        --depth_;
        newline();
        text_ += '}';
        // The enclosing object now holds at least the one just closed, so the next key there needs
        // a comma.
        first_ = false;
    }
    std::string finish()
    {
        close();
        text_ += '\n';
        return text_;
    }
    Json() = default;

private:
    void key(const char* name)
    {
        if (!first_) {
            text_ += ',';
        }
        first_ = false;
        newline();
        text_ += '"';
        text_ += name;
        text_ += "\": ";
    }
    void newline()
    {
        text_ += '\n';
        text_.append(static_cast<std::size_t>(depth_) * 2, ' ');
    }
    // The report's object opened.
    std::string text_ = "{";
    bool first_ = true;
    int depth_ = 1;
};

// Compares addresses, not pixels; a pointer that is not the start of one of the overlay textures
// gives -1.
int texture_index(const std::uint8_t* texture)
{
    for (int i = 0; i < static_cast<int>(OVERLAY_COUNT); ++i) {
        if (texture == asset_image.overlay_textures[i]) {
            return i;
        }
    }
    return -1;
}

}  // namespace

std::string Session::report_json() const
{
    const machine::Pc& pc = *pc_;
    const machine::MachineCounters& c = pc.counters();
    Json json;
    json.field("exit_code", pc.exit_code());
    json.field("console", pc.console());
    json.seconds("run_seconds", pc.now());
    json.seconds("music_start_seconds", c.timer_was_hooked ? c.timer_hooked_at : 0);
    machine::Picoseconds music = 0;
    if (c.timer_was_hooked) {
        // Music still playing counts up to now, music stopped up to the unhooking: hooked at 2 s
        // and unhooked at 10 s gives 8 s.
        music = (c.timer_hooked ? pc.now() : c.timer_unhooked_at) - c.timer_hooked_at;
    }
    json.seconds("music_seconds", music);
    json.field("timer_ticks", static_cast<std::int64_t>(c.demo_interrupts));
    json.field("bios_ticks", static_cast<std::int64_t>(c.bios_ticks));
    json.field("retraces", static_cast<std::int64_t>(c.retraces));
    json.field("frames", static_cast<std::int64_t>(frame_passes));
    json.field("timer_irqs_lost", static_cast<std::int64_t>(c.irqs_lost));

    json.open("visual");
    json.field("angle", visual_state.angle);
    json.field("zoom", visual_state.zoom);
    json.field("zoom_step", visual_state.zoom_step);
    json.field("origin", visual_state.origin);
    json.field("parity", visual_state.parity);
    json.field("texture_counter", visual_state.texture_counter);
    json.field("current_texture", texture_index(visual_state.current_texture));
    json.field("freeze", visual_state.freeze);
    json.field("glyph_request", visual_state.glyph_request);
    json.field("quit", visual_state.quit);
    json.field("origin_index", origin_index);
    json.field("text_pos", text_cursor.text_pos);
    json.field("text_x", text_cursor.text_x);
    json.field("text_y", text_cursor.text_y);
    json.close();

    json.open("player");
    json.field("speed", player_state.speed);
    json.field("tick", player_state.tick);
    json.field("row_counter", player_state.row_counter);
    json.field("order_index", player_state.order_index);
    json.field("read_pos", player_state.read_pos);
    json.field("event_mask", player_state.event_mask);
    json.close();

    json.open("card");
    // The demo's base counts only when it equals the port the card sits at; with an empty slot or
    // another value, base is reported as 0.
    bool found = pc.card() != nullptr && gf1_base == pc.card_base();
    json.field("base", found ? gf1_base : 0);
    json.field("dram_next", static_cast<std::int64_t>(song_tables.dram_next));
    json.close();
    return json.finish();
}

}  // namespace app
