// The 320 x 200 picture at the 4:3 shape a VGA monitor gives it, in a frame
// of any size: the largest 4:3 rectangle that fits, centred, black around it.
// (With whole factors, a frame smaller than the picture gets the plain fit.)
// Each output pixel is the area average of the source pixels it covers, so
// whole-number enlargements (1600 x 1200 is 5 x 6) give exact square blocks
// and other sizes soften only the block edges.
#pragma once

#include <cstdint>
#include <vector>

#include "app/run/picture.h"

namespace app {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

// Where the picture goes in a frame of `frame` pixels. With `whole_factors`
// each axis is enlarged by a whole number, the pair closest to the 4:3 shape
// that fits (a 320 x 200 pixel is 5 wide to 6 high at 4:3).
Rect picture_rect(Size frame, bool whole_factors = false);

enum class Filter {
    area,     // the average of the source area each output pixel covers
    nearest,  // the source pixel under each output pixel's centre
};

class Scaler {
public:
    explicit Scaler(Size frame, bool whole_factors = false, Filter filter = Filter::area);

    Size frame() const { return frame_; }
    Rect rect() const { return rect_; }

    // Writes the whole frame as packed 8-bit red, green, blue rows of
    // `stride` bytes.
    void to_rgb(const Picture& picture, std::uint8_t* out, std::ptrdiff_t stride);

    // The same in bands: prepare() takes the picture, then rows_to_rgb()
    // writes frame rows first .. first + count - 1 to `out`.
    void prepare(const Picture& picture);
    void rows_to_rgb(int first, int count, std::uint8_t* out, std::ptrdiff_t stride) const;
    // The same as 32-bit 0x00RRGGBB pixels, `stride` pixels a row.
    void rows_to_xrgb(int first, int count, std::uint32_t* out, std::ptrdiff_t stride) const;

private:
    struct Tap {
        std::uint16_t source;
        std::uint16_t weight;  // overlap, in units where a whole output pixel is the source length
    };
    struct Span {
        std::uint32_t first;  // index into taps
        std::uint16_t count;
    };
    static void make_taps(int source, int target, Filter filter, std::vector<Span>& spans, std::vector<Tap>& taps);
    // Frame row y (inside the picture) as 0x00RRGGBB pixels across the picture.
    const std::uint32_t* output_row(int y) const;

    Size frame_;
    Rect rect_;
    std::vector<Span> x_spans_, y_spans_;
    std::vector<Tap> x_taps_, y_taps_;
    // Output columns first .. first + count - 1 all take source column
    // `source`; a MIXED run is one column blended from several.
    static constexpr std::uint16_t MIXED = 0xFFFF;
    struct Run {
        std::uint16_t source;
        std::uint16_t count;
        std::uint16_t first;
    };
    std::vector<Run> x_runs_;
    std::vector<std::uint32_t> rows_;             // each source row scaled across, 0x00RRGGBB
    mutable std::vector<std::uint32_t> blended_;  // the last blended row
};

}  // namespace app
