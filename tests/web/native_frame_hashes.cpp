// The native side of the web build's comparison: runs the demo headless, as
// the program does, and prints one line per published frame: its retrace
// index, its time in picoseconds and the frame's hash, the numbers the web
// module gives for the same run.
//
//   web_native_frame_hashes [--assets DIR] [STOP_SECONDS]
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/run/picture.h"
#include "app/run/session.h"
#include "web/frame_hash.h"

int main(int argc, char** argv)
{
    machine::Picoseconds stop = ~machine::Picoseconds{0};
    app::SessionOptions options;
    if (argc >= 3 && std::string(argv[1]) == "--assets") {
        options.assets = argv[2];
        argc -= 2;
        argv += 2;
    }
    if (argc > 2) {
        std::fputs("usage: web_native_frame_hashes [--assets DIR] [STOP_SECONDS]\n", stderr);
        return 2;
    }
    if (argc == 2) {
        char* end = nullptr;
        double seconds = std::strtod(argv[1], &end);
        if (end == argv[1] || *end != '\0' || !(seconds >= 0) || seconds > 3600) {
            std::fprintf(stderr, "web_native_frame_hashes: \"%s\" is not a stop time in seconds\n", argv[1]);
            return 2;
        }
        stop = static_cast<machine::Picoseconds>(seconds * 1e12 + 0.5);
    }
    app::Session session(options);
    app::Picture picture;
    session.pc().set_frame_listener([&picture](const machine::VideoFrame& frame) {
        picture.assign(frame);
        std::printf("%" PRIu64 " %" PRIu64 " %016" PRIx64 "\n", frame.index, frame.time, web::frame_hash(picture));
    });
    if (session.run_until(stop) && session.pc().now() >= stop) {
        session.switch_off();
    }
    session.pc().set_frame_listener(nullptr);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
