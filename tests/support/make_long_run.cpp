// Writes the asset folder of the half-hour run (long_song.h), for the
// page's figures to export and load: make_long_run ASSET_DIR OUT_DIR.
#include <cstdio>
#include <exception>

#include "support/long_song.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_long_run ASSET_DIR OUT_DIR\n");
        return 2;
    }
    try {
        test_support::write_long_run_folder(argv[1], argv[2]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "make_long_run: %s\n", failure.what());
        return 1;
    }
    return 0;
}
