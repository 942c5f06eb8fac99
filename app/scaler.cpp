/*
 * Turns a palette picture of SCREEN_W x SCREEN_H into RGB rows of a frame of another size by area
 * averaging, with black around the picture. The constructor fixes where the picture goes and
 * lists, for each axis, which source pixels feed an output pixel and with what weight. prepare()
 * looks up the colours and scales across into rows_; rows_to_rgb() then scales down for the band
 * of rows asked for. So prepare() has to run for a picture before its rows are fetched, after
 * which bands may be taken in any order.
 */
#include "app/scaler.h"

#include <algorithm>
#include <cstring>

namespace app {

Rect picture_rect(Size frame, bool whole_factors)
{
    int width = 0;
    int height = 0;
    if (whole_factors) {
        // Largest vertical factor whose matching horizontal factor
        // (5/6 of it, rounded) still fits; at least 1 x 1.
        int fy = std::max(1, frame.height / SCREEN_H);
        int fx = 1;
        for (; fy > 1; --fy) {
            // For a 1000 x 1000 frame and a 320 x 200 screen, fy = 5 gives fx = 4, and 1280 is too
            // wide; fy = 4 gives fx = 3, and 960 fits, so the picture is 960 x 800.
            fx = std::max(1, (fy * 5 + 3) / 6);
            if (fx * SCREEN_W <= frame.width) {
                break;
            }
        }
        // When nothing above 1 fitted, fx still holds the value rejected for fy = 2, so it is set
        // back.
        if (fy == 1) {
            fx = 1;
        }
        width = fx * SCREEN_W;
        height = fy * SCREEN_H;
    } else if (static_cast<long>(frame.width) * 3 <= static_cast<long>(frame.height) * 4) {
        width = frame.width;
        height = frame.width * 3 / 4;
    } else {
        // The frame is wider than 4:3, so its height decides: 1920 x 1080 gives a picture 1440
        // wide with bars of 240 on either side.
        height = frame.height;
        width = frame.height * 4 / 3;
    }
    // A frame 1 pixel wide gives a height of 3 / 4 = 0; make_taps() divides by these sizes, so
    // they must be at least 1.
    width = std::max(1, width);
    height = std::max(1, height);
    return Rect{(frame.width - width) / 2, (frame.height - height) / 2, width, height};
}

// Output pixel i covers source positions [i·n/m, (i+1)·n/m); in units of
// 1/m source pixel that is [i·n, (i+1)·n), and source pixel s is [s·m, (s+1)·m).
// The weights of one output pixel add up to n.
void Scaler::make_taps(int n, int m, std::vector<Span>& spans, std::vector<Tap>& taps)
{
    spans.clear();
    taps.clear();
    for (int i = 0; i < m; ++i) {
        long lo = static_cast<long>(i) * n;
        long hi = lo + n;
        Span span{static_cast<std::uint32_t>(taps.size()), 0};
        // Starts at the source pixel that holds `lo`. With n = 2 and m = 3, output pixel 1 covers
        // [2, 4): source 0 gives 1 and source 1 gives 1, which add up to n.
        for (long s = lo / m; s < n && s * m < hi; ++s) {
            long overlap = std::min(hi, (s + 1) * m) - std::max(lo, s * m);
            if (overlap > 0) {
                taps.push_back(Tap{static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(overlap)});
                ++span.count;
            }
        }
        spans.push_back(span);
    }
}

Scaler::Scaler(Size frame) : frame_(frame), rect_(picture_rect(frame))
{
    make_taps(SCREEN_W, rect_.width, x_spans_, x_taps_);
    make_taps(SCREEN_H, rect_.height, y_spans_, y_taps_);
    // Holds the picture scaled across but not yet down: SCREEN_H rows of the output width.
    rows_.resize(static_cast<std::size_t>(SCREEN_H) * rect_.width * 3);
}

void Scaler::to_rgb(const Picture& picture, std::uint8_t* out, std::ptrdiff_t stride)
{
    prepare(picture);
    rows_to_rgb(0, frame_.height, out, stride);
}

void Scaler::prepare(const Picture& picture)
{
    const std::array<std::uint8_t, 768> palette = picture.palette();
    const std::size_t row_bytes = static_cast<std::size_t>(rect_.width) * 3;

    // Across: each source row once.
    for (int r = 0; r < SCREEN_H; ++r) {
        const std::uint8_t* src = picture.pixels.data() + r * SCREEN_W;
        std::uint8_t* dst = rows_.data() + r * row_bytes;
        for (int x = 0; x < rect_.width; ++x) {
            const Span& span = x_spans_[x];
            // A single tap carries the whole weight SCREEN_W, so copying the colour gives the same
            // result as the average.
            if (span.count == 1) {
                const std::uint8_t* c = &palette[src[x_taps_[span.first].source] * 3];
                dst[0] = c[0];
                dst[1] = c[1];
                dst[2] = c[2];
            } else {
                unsigned sum[3] = {0, 0, 0};
                for (unsigned t = 0; t < span.count; ++t) {
                    const Tap& tap = x_taps_[span.first + t];
                    const std::uint8_t* c = &palette[src[tap.source] * 3];
                    for (int k = 0; k < 3; ++k) {
                        sum[k] += tap.weight * c[k];
                    }
                }
                for (int k = 0; k < 3; ++k) {
                    // The weights add up to SCREEN_W, so this is an average that stays within 255;
                    // adding half the divisor rounds to nearest.
                    dst[k] = static_cast<std::uint8_t>((sum[k] + SCREEN_W / 2) / SCREEN_W);
                }
            }
            dst += 3;
        }
    }

}

// `out` is where row `first` goes, not the top of the frame, so a caller can reuse one small
// buffer for successive bands.
void Scaler::rows_to_rgb(int first, int count, std::uint8_t* out, std::ptrdiff_t stride) const
{
    const std::size_t row_bytes = static_cast<std::size_t>(rect_.width) * 3;
    // Down: copy a row that comes from one source row, blend the others.
    for (int y = first; y < first + count; ++y) {
        std::uint8_t* line = out + (y - first) * stride;
        if (y < rect_.y || y >= rect_.y + rect_.height) {
            std::memset(line, 0, static_cast<std::size_t>(frame_.width) * 3);
            continue;
        }
        // The side bars are cleared for each row because the buffer may still hold another band.
        std::memset(line, 0, static_cast<std::size_t>(rect_.x) * 3);
        std::uint8_t* dst = line + rect_.x * 3;
        std::memset(dst + row_bytes, 0, static_cast<std::size_t>(frame_.width - rect_.x - rect_.width) * 3);
        const Span& span = y_spans_[y - rect_.y];
        if (span.count == 1) {
            std::memcpy(dst, rows_.data() + y_taps_[span.first].source * row_bytes, row_bytes);
            continue;
        }
        for (std::size_t i = 0; i < row_bytes; ++i) {
            unsigned sum = 0;
            for (unsigned t = 0; t < span.count; ++t) {
                const Tap& tap = y_taps_[span.first + t];
                sum += tap.weight * rows_[tap.source * row_bytes + i];
            }
            dst[i] = static_cast<std::uint8_t>((sum + SCREEN_H / 2) / SCREEN_H);
        }
    }
}

} // namespace app
