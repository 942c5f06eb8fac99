// A maker's own material into an asset folder: each import reads its input
// whole, writes one file of the folder whole or not at all, and says on
// standard output what it made and changed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace app {

struct MusicRequest {
    std::filesystem::path module;  // the tracker module to import
    std::filesystem::path folder;  // the asset folder it goes into
    bool add_events = false;       // give it the events that play the folder's script
};

// Writes `folder`/music/song.s3m. Returns the exit code; throws Failure.
int import_music(const MusicRequest& request);

struct PictureRequest {
    std::filesystem::path picture;  // a PNG or a JPEG
    std::filesystem::path folder;
    std::string texture;  // background, overlay0 .. overlay3
    bool dither = false;
};

// Writes `folder`/textures/<texture>.png from the picture, on the folder's
// source palette. Returns the exit code; throws Failure.
int import_picture(const PictureRequest& request);

// Writes `folder`/palettes/source.pal made from the picture's colours.
// Returns the exit code; throws Failure.
int import_palette(const std::filesystem::path& picture, const std::filesystem::path& folder);

}  // namespace app
