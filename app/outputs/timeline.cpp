/*
 * Chooses the timeline's format from the file's extension, ignoring case, and writes the probe's
 * events in that format as one block of text.
 */
#include "app/outputs/timeline.h"

#include "app/run/moment.h"

#include "app/error.h"
#include "app/outputs/output_file.h"

namespace app {

TimelineFormat timeline_format(const std::filesystem::path& file)
{
    const std::string ext = lower_extension(file);
    if (ext == ".csv" && file.stem() != "") {
        return TimelineFormat::csv;
    }
    if (ext == ".json" && file.stem() != "") {
        return TimelineFormat::json;
    }
    throw Failure("--timeline: the file must end in .csv or .json, got \"" + file.string() + "\"");
}

void write_timeline(OutputFile& file, SyncProbe& probe)
{
    probe.finish();
    // The format is worked out again from the file's path, and a wrong extension throws before
    // anything is written.
    const std::string text = timeline_text(probe.events(), timeline_format(file.path()));
    file.write(text.data(), text.size());
}

}  // namespace app
