// The kinds of output a run writes, one row each (output_kinds()): the
// option that asks for one and its help, what it needs of the run (frames,
// sound, the sync view), whether it can go to standard output, and how it
// is made and fed. The command line, its checks, the modes and the headless
// run loop over the table, so a new kind of output is one file (its row and
// its RunOutput) and its line in output_kinds.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/outputs/output_file.h"
#include "app/run/clock.h"
#include "app/run/shown_picture.h"

namespace app {

class AudioSink;
class Session;
class SyncProbe;
struct CaptureOptions;
struct OutputKind;

// The command line's words as the outputs read them: every option given,
// with its values in order.
struct OutputWords {
    std::map<std::string, std::vector<std::string>> values;
    bool hud = false;  // the sync view was asked for

    bool has(const std::string& option) const { return values.count(option) > 0; }
    // The value of an option given once; "" when it was not given.
    const std::string& value(const std::string& option) const;
};

// One output asked for: its kind, its file and, for a kind that takes
// one, the moment it shows.
struct OutputRequest {
    const OutputKind* kind = nullptr;
    std::filesystem::path file;
    machine::Picoseconds at = 0;
};

// How far an output has got, for the progress bar.
struct OutputProgress {
    machine::Picoseconds moment = 0;  // of the run, counted from its start
    std::uint64_t bytes = 0;          // of the file so far
};

// The headless run as an output sees it while it is made.
struct OutputContext {
    Session& session;
    OutputSet& files;
    const CaptureOptions& options;
    machine::Picoseconds start = 0;  // where the outputs begin (--start-at)
};

// What an output is given at the end of the run.
struct RunEnd {
    Session& session;
    machine::Picoseconds time;  // when the run ended
    SyncProbe* probe;           // the song's events, when the outputs take them
};

// One output while the run goes on.
class RunOutput {
public:
    virtual ~RunOutput() = default;
    // The run's sound goes here; null for an output without sound.
    virtual AudioSink* sound() { return nullptr; }
    // Whether the frame the machine publishes now, shown until the next
    // retrace, must be kept for this output.
    virtual bool wants(const machine::VideoFrame& frame) const
    {
        (void)frame;
        return false;
    }
    // Takes what falls before `time` (up to and including it at the end of
    // the run) from the display `shown`. Throws Failure.
    virtual void serve(const ShownPicture& shown, machine::Picoseconds time, bool end)
    {
        (void)shown;
        (void)time;
        (void)end;
    }
    // Fed a refresh at a time, so that only a frame or two wait in it.
    virtual bool paced() const { return false; }
    // How far it has got; empty for an output the progress bar does not follow.
    virtual std::optional<OutputProgress> progress() const { return std::nullopt; }
    // Completes the output once the run has ended, calling `waiting` a few
    // times a second while it waits. Throws Failure.
    virtual void finish(const RunEnd& end, const std::function<void()>& waiting) = 0;
};

// A setting of a kind of output: an option that goes only with it.
struct OutputSetting {
    const char* option;      // "--video-size"
    const char* value_name;  // "WxH"
    std::string (*help)();
};

// A row of the table; what a row leaves out is false or empty.
struct OutputKind {
    const char* option = nullptr;      // "--wav"
    const char* value_name = nullptr;  // "FILE"
    std::string (*help)() = nullptr;
    bool repeatable = false;  // may be given more than once
    std::span<const OutputSetting> settings = {};
    bool headless = false;      // asking for it runs the demo headless
    bool after_window = false;  // written after a window too, when the window closes
    bool frames = false;        // needs the pictures the demo draws
    bool sound = false;         // takes the card's output
    bool sync_view = false;     // the sync view (--hud) may go in it
    bool probe = false;         // takes the song's events (the run's probe)
    bool streams = false;       // may go to standard output as "-"
    bool progress = false;      // the progress bar follows it
    bool for_makers = false;    // listed among the options for demo makers
    // Reads the option's `value` and its settings from `words` into
    // `options` (its request, its settings). Throws Failure naming the
    // option.
    void (*take)(const std::string& value, const OutputWords& words, CaptureOptions& options) = nullptr;
    // Claims its file and makes the output. Throws Failure.
    std::unique_ptr<RunOutput> (*open)(const OutputRequest& request, OutputContext& context) = nullptr;
};

// The `open` of a kind whose output is made from its claimed file alone.
template <typename Output>
std::unique_ptr<RunOutput> open_with_file(const OutputRequest& request, OutputContext& context)
{
    return std::make_unique<Output>(context.files.claim(request.file));
}

// Every kind, in the order of the help.
std::span<const OutputKind* const> output_kinds();
// The kind asked for by `option`; null for none.
const OutputKind* output_kind(const std::string& option);

// Asks for an output as the command line's `option` with `value` would,
// with no other words. Throws Failure as the command line's checks do.
void ask_output(CaptureOptions& options, const std::string& option, const std::string& value);

// Refuses, in one line naming its option, an output asked for on standard
// output whose kind cannot go there. Throws Failure.
void check_standard_output(const CaptureOptions& options);

// Whether one of the outputs asked for has `need` (&OutputKind::frames, ...).
bool wants_output(const CaptureOptions& options, bool OutputKind::*need);

}  // namespace app
