// Measures a recorded video against the exact frames of the same run: each
// frame shrunk to 320 x 200 by block average and compared by structural
// similarity with the lossless recording's frame (SSIMa).
//   video_quality VIDEO EXACT
// prints the frame counts, the mean and the lowest SSIMa; exit code 1 when
// the files cannot be read or their frame counts differ.
#include <cstdio>

#include "media.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: video_quality VIDEO EXACT\n");
        return 2;
    }
    media::FrameReader video(argv[1]);
    media::FrameReader exact(argv[2]);
    std::vector<std::uint8_t> picture, reference;
    int frames = 0;
    double sum = 0;
    double lowest = 1;
    int lowest_frame = -1;
    for (;;) {
        bool more_video = video.next(picture);
        bool more_exact = exact.next(reference);
        if (!more_video || !more_exact) {
            if (more_video || more_exact) {
                std::fprintf(stderr, "video_quality: the frame counts differ (%s ends first, after %d frames)\n",
                             more_video ? argv[2] : argv[1], frames);
                return 1;
            }
            break;
        }
        std::vector<std::uint8_t> shrunk =
            media::block_average(picture, video.width(), video.height(), exact.width(), exact.height());
        double ssim = media::ssim_rgb(shrunk.data(), reference.data(), exact.width(), exact.height());
        sum += ssim;
        if (ssim < lowest) {
            lowest = ssim;
            lowest_frame = frames;
        }
        ++frames;
    }
    if (frames == 0) {
        std::fprintf(stderr, "video_quality: no frames read\n");
        return 1;
    }
    std::printf("frames %d\nssim_mean %.5f\nssim_lowest %.5f (frame %d)\n", frames, sum / frames, lowest, lowest_frame);
    return 0;
}
