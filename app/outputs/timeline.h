// The run's timeline: every command X the song played, with its moment, its
// place in the song and the text cursor after it, as CSV or JSON for
// timing art against the music in other tools.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/run/sync_probe.h"

namespace app {

enum class TimelineFormat { csv, json };

// The format a file name asks for (.csv or .json, any case); throws Failure
// naming the option otherwise.
TimelineFormat timeline_format(const std::filesystem::path& file);

std::string timeline_text(const std::vector<SyncEvent>& events, TimelineFormat format);

class OutputFile;
// Writes the timeline of `probe`'s events, the run being over, into `file`
// in the format its name asks for (committed by the caller).
void write_timeline(OutputFile& file, SyncProbe& probe);

}  // namespace app
