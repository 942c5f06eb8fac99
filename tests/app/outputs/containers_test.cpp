// The video containers' table: which row a file name takes, and what the
// command line and the help read from the rows.
#include <gtest/gtest.h>

#include "app/outputs/containers.h"

namespace {

TEST(Containers, AFileNameTakesTheRowOfItsExtension)
{
    struct Case {
        const char* file;
        const char* extension;  // of the row it takes; "" for none
    };
    const Case cases[] = {
        {"demo.mp4", ".mp4"},
        {"DEMO.MP4", ".mp4"},
        {"a/b.c/archive.avi", ".avi"},
        {"run.Mkv", ".mkv"},
        {"demo.mov", ""},
        {"mp4", ""},
        {"demo.mp4.part", ""},
        {"", ""},
        // Standard output and open descriptors are written front to back.
        {"-", ".mkv"},
        {"/dev/stdout", ".mkv"},
        {"/dev/fd/1", ".mkv"},
    };
    for (const Case& c : cases) {
        const app::VideoContainerRow* row = app::video_container_row(c.file);
        EXPECT_EQ(row != nullptr ? row->extension : "", std::string(c.extension)) << c.file;
    }
}

TEST(Containers, EachRowIsConsistentAndFoundByItsOwnExtension)
{
    for (const app::VideoContainerRow& row : app::video_containers()) {
        SCOPED_TRACE(row.extension);
        EXPECT_EQ(app::video_container_row(std::string("x") + row.extension), &row);
        EXPECT_EQ(&app::container_row(row.container), &row);
        // A container kept at one size has nothing to resize to.
        if (row.fixed_size) {
            EXPECT_EQ(row.codec, row.resized_codec);
        }
        EXPECT_EQ(app::video_frame_size(row, {}), row.default_size);
        app::VideoSettings sized;
        sized.size = app::Size{800, 600};
        EXPECT_EQ(app::video_frame_size(row, sized), (app::Size{800, 600}));
    }
}

TEST(Containers, TheMessagesNameTheContainersFromTheRows)
{
    EXPECT_EQ(app::video_container_list(), ".mp4 (H.264 and AAC, for sharing), .avi (ZMBV and PCM, lossless at "
                                           "320x200) or .mkv (PNG or FFV1 and FLAC, lossless)");
    EXPECT_EQ(app::container_extensions(&app::VideoContainerRow::streams), ".mkv");
    EXPECT_EQ(app::container_extensions(&app::VideoContainerRow::rate_factor), ".mp4");
    EXPECT_EQ(app::container_extensions(&app::VideoContainerRow::sync_view), ".mp4 or .mkv");
    EXPECT_EQ(app::size_text(app::Size{320, 200}), "320x200");
}

}  // namespace
