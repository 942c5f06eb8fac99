// The video containers the recorder writes, named by a file's extension.
// Kept out of the recorder module so that the command line can check a
// file name without loading FFmpeg.
#include <string>

#include "app/outputs/output_file.h"
#include "app/recorder/video_writer.h"

namespace app {

std::optional<VideoContainer> video_container(const std::filesystem::path& file)
{
    if (named_descriptor(file) >= 0) {
        // Standard output (or another open descriptor) takes the one
        // container that is written front to back without going back.
        return VideoContainer::mkv;
    }
    std::string ext = lower_extension(file);
    if (ext == ".mp4") {
        return VideoContainer::mp4;
    }
    if (ext == ".avi") {
        return VideoContainer::avi;
    }
    if (ext == ".mkv") {
        return VideoContainer::mkv;
    }
    return std::nullopt;
}

bool is_video_file_name(const std::filesystem::path& file) { return video_container(file).has_value(); }

Size video_frame_size(const std::filesystem::path& file, const VideoSettings& settings)
{
    if (settings.size) {
        return *settings.size;
    }
    if (video_container(file) == VideoContainer::mp4) {
        return Size{2 * SCREEN_W, 2 * SCREEN_H};
    }
    return Size{SCREEN_W, SCREEN_H};
}

} // namespace app
