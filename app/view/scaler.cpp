/*
 * Scales the paletted picture to a centred rectangle of the frame in two passes. The constructor
 * builds the tables for both axes from the sizes alone, so one Scaler serves picture after
 * picture. prepare() does the pass across into rows_; rows_to_rgb() and rows_to_xrgb() then take
 * the pass down from output_row(), line by line, and blacken the rest of the frame. prepare() has
 * to run first, and again for each new picture. Blended lines share the one buffer blended_, even
 * in the const methods, so bands of one Scaler must be written one after another.
 */
#include "app/view/scaler.h"

#include <algorithm>
#include <cstring>

namespace app {

// With whole factors, a 1920 x 1080 frame starts at fy = 5, where fx = 28 / 6 = 4; 1280 x 1000
// fits and lands at (320, 40). The plain fit gives 1440 x 1080 at (240, 0).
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
            fx = std::max(1, (fy * 5 + 3) / 6);
            if (fx * SCREEN_W <= frame.width) {
                break;
            }
        }
        // The loop can end at fy = 1 with fx left over from a larger factor that was too wide,
        // such as 2 from fy = 2.
        if (fy == 1) {
            fx = 1;
        }
        width = fx * SCREEN_W;
        height = fy * SCREEN_H;
        // Only 1 x 1 can still be too large here. The plain fit then reduces the picture, and as
        // it is asked for with false it does not come back to this branch.
        if (width > frame.width || height > frame.height) {
            return picture_rect(frame, false);
        }
    } else if (static_cast<long>(frame.width) * 3 <= static_cast<long>(frame.height) * 4) {
        // The frame is no wider than 4:3, so its width is the limit. The test cross-multiplies to
        // compare the shapes without a rounded ratio.
        width = frame.width;
        height = frame.width * 3 / 4;
    } else {
        height = frame.height;
        width = frame.height * 4 / 3;
    }
    // A frame one pixel wide gives a height of 1 * 3 / 4 = 0; the tables and row buffers need at
    // least one pixel each way.
    width = std::max(1, width);
    height = std::max(1, height);
    return Rect{(frame.width - width) / 2, (frame.height - height) / 2, width, height};
}

// Output pixel i covers source positions [i·n/m, (i+1)·n/m); in units of
// 1/m source pixel that is [i·n, (i+1)·n), and source pixel s is [s·m, (s+1)·m).
// The weights of one output pixel add up to n.
void Scaler::make_taps(int n, int m, Filter filter, std::vector<Span>& spans, std::vector<Tap>& taps)
{
    spans.clear();
    taps.clear();
    for (int i = 0; i < m; ++i) {
        if (filter == Filter::nearest) {
            // The centre of output pixel i lies at source (i + 1/2) · n / m.
            long s = ((2L * i + 1) * n) / (2L * m);
            spans.push_back(Span{static_cast<std::uint32_t>(taps.size()), 1});
            // The one tap carries the full weight n, so the weights add up to n with this filter
            // too.
            taps.push_back(Tap{static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(n)});
            continue;
        }
        long lo = static_cast<long>(i) * n;
        long hi = lo + n;
        Span span{static_cast<std::uint32_t>(taps.size()), 0};
        // With n = 200 and m = 240, output row 1 is [200, 400): it takes 40 from source row 0, [0,
        // 240), and 160 from row 1, [240, 480), 200 in all. Row 0 lies wholly in source row 0 and
        // gets a single tap.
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

Scaler::Scaler(Size frame, bool whole_factors, Filter filter) : frame_(frame), rect_(picture_rect(frame, whole_factors))
{
    make_taps(SCREEN_W, rect_.width, filter, x_spans_, x_taps_);
    make_taps(SCREEN_H, rect_.height, filter, y_spans_, y_taps_);
    // Runs of output columns that take one source column each, and single
    // mixed columns between them.
    for (int x = 0; x < rect_.width; ++x) {
        const Span& span = x_spans_[x];
        // MIXED cannot be mistaken for a real column, as those stay below SCREEN_W.
        std::uint16_t source = span.count == 1 ? x_taps_[span.first].source : MIXED;
        // Mixed columns are kept apart even when adjacent, since prepare() blends just one column,
        // run.first, for such a run. At a width of 1600 there are none: each source column is a
        // run of five.
        if (source != MIXED && !x_runs_.empty() && x_runs_.back().source == source) {
            ++x_runs_.back().count;
        } else {
            x_runs_.push_back(Run{source, 1, static_cast<std::uint16_t>(x)});
        }
    }
    rows_.resize(static_cast<std::size_t>(SCREEN_H) * rect_.width);
    blended_.resize(static_cast<std::size_t>(rect_.width));
}

namespace {

constexpr std::uint32_t pack(unsigned r, unsigned g, unsigned b) { return (r << 16) | (g << 8) | b; }
constexpr unsigned red(std::uint32_t c) { return (c >> 16) & 0xFF; }
constexpr unsigned green(std::uint32_t c) { return (c >> 8) & 0xFF; }
constexpr unsigned blue(std::uint32_t c) { return c & 0xFF; }

}  // namespace

void Scaler::to_rgb(const Picture& picture, std::uint8_t* out, std::ptrdiff_t stride)
{
    prepare(picture);
    rows_to_rgb(0, frame_.height, out, stride);
}

void Scaler::prepare(const Picture& picture)
{
    const std::array<std::uint8_t, 768> palette = picture.palette();
    std::array<std::uint32_t, 256> colours{};
    for (int i = 0; i < 256; ++i) {
        // The palette is applied before any blending, because an average of two palette indices
        // says nothing about the average of their colours.
        colours[i] = pack(palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]);
    }
    // Across: each source row once.
    for (int r = 0; r < SCREEN_H; ++r) {
        const std::uint8_t* src = picture.pixels.data() + r * SCREEN_W;
        std::uint32_t* dst = rows_.data() + static_cast<std::size_t>(r) * rect_.width;
        for (const Run& run : x_runs_) {
            if (run.source != MIXED) {
                std::fill_n(dst + run.first, run.count, colours[src[run.source]]);
                continue;
            }
            const int x = run.first;
            const Span& span = x_spans_[x];
            unsigned sum[3] = {0, 0, 0};
            for (unsigned t = 0; t < span.count; ++t) {
                const Tap& tap = x_taps_[span.first + t];
                std::uint32_t c = colours[src[tap.source]];
                sum[0] += tap.weight * red(c);
                sum[1] += tap.weight * green(c);
                sum[2] += tap.weight * blue(c);
            }
            // The weights add up to SCREEN_W, so that is the divisor, and half of it is added to
            // round to nearest. Weights of 64 on 0 and 256 on 255 give (65280 + 160) / 320 = 204.
            dst[x] = pack((sum[0] + SCREEN_W / 2) / SCREEN_W, (sum[1] + SCREEN_W / 2) / SCREEN_W,
                          (sum[2] + SCREEN_W / 2) / SCREEN_W);
        }
    }
}

// Down: a row that comes from one source row is that row as it is; the
// others are blended from the source rows they cover.
const std::uint32_t* Scaler::output_row(int y) const
{
    // The spans count from the top of the rectangle, so y must lie inside it; both callers deal
    // with the black rows before they call.
    const Span& span = y_spans_[y - rect_.y];
    if (span.count == 1) {
        // Returned in place, without a copy: output lines from the same source row get the same
        // pointer, which rows_to_rgb() relies on to spot repeats.
        return rows_.data() + static_cast<std::size_t>(y_taps_[span.first].source) * rect_.width;
    }
    if (span.count == 2) {
        // Enlarging, a row covers at most two source rows.
        const Tap& a = y_taps_[span.first];
        const Tap& b = y_taps_[span.first + 1];
        const std::uint32_t* ra = rows_.data() + static_cast<std::size_t>(a.source) * rect_.width;
        const std::uint32_t* rb = rows_.data() + static_cast<std::size_t>(b.source) * rect_.width;
        const unsigned wa = a.weight;
        const unsigned wb = b.weight;
        for (int x = 0; x < rect_.width; ++x) {
            std::uint32_t ca = ra[x];
            std::uint32_t cb = rb[x];
            blended_[x] = pack((wa * red(ca) + wb * red(cb) + SCREEN_H / 2) / SCREEN_H,
                               (wa * green(ca) + wb * green(cb) + SCREEN_H / 2) / SCREEN_H,
                               (wa * blue(ca) + wb * blue(cb) + SCREEN_H / 2) / SCREEN_H);
        }
        // The result holds only until the next blended row overwrites it.
        return blended_.data();
    }
    // Three or more source rows, which happens only when reducing: at a height of 80, output row 0
    // takes 80, 80 and 40 from the first three.
    for (int x = 0; x < rect_.width; ++x) {
        unsigned sum[3] = {0, 0, 0};
        for (unsigned t = 0; t < span.count; ++t) {
            const Tap& tap = y_taps_[span.first + t];
            std::uint32_t c = rows_[static_cast<std::size_t>(tap.source) * rect_.width + x];
            sum[0] += tap.weight * red(c);
            sum[1] += tap.weight * green(c);
            sum[2] += tap.weight * blue(c);
        }
        blended_[x] = pack((sum[0] + SCREEN_H / 2) / SCREEN_H, (sum[1] + SCREEN_H / 2) / SCREEN_H,
                           (sum[2] + SCREEN_H / 2) / SCREEN_H);
    }
    return blended_.data();
}

void Scaler::rows_to_rgb(int first, int count, std::uint8_t* out, std::ptrdiff_t stride) const
{
    const std::size_t row_bytes = static_cast<std::size_t>(rect_.width) * 3;
    const std::uint8_t* previous = nullptr;  // the last line made from one source row, and that row
    const std::uint32_t* previous_row = nullptr;
    for (int y = first; y < first + count; ++y) {
        // `out` is where row `first` goes, not the top of the frame, so a band can have a buffer
        // of its own.
        std::uint8_t* line = out + (y - first) * stride;
        if (y < rect_.y || y >= rect_.y + rect_.height) {
            std::memset(line, 0, static_cast<std::size_t>(frame_.width) * 3);
            continue;
        }
        std::memset(line, 0, static_cast<std::size_t>(rect_.x) * 3);
        std::uint8_t* dst = line + rect_.x * 3;
        std::memset(dst + row_bytes, 0, static_cast<std::size_t>(frame_.width - rect_.x - rect_.width) * 3);
        const std::uint32_t* row = output_row(y);
        // The same source row again, so the finished bytes are copied from the earlier line in
        // `out`. At a height of 1200 each source row is converted once and copied five times.
        if (row == previous_row) {
            std::memcpy(dst, previous, row_bytes);
            continue;
        }
        for (int x = 0; x < rect_.width; ++x) {
            dst[x * 3] = static_cast<std::uint8_t>(red(row[x]));
            dst[x * 3 + 1] = static_cast<std::uint8_t>(green(row[x]));
            dst[x * 3 + 2] = static_cast<std::uint8_t>(blue(row[x]));
        }
        // A blended row must not be remembered: the next one has the same address but other
        // colours, and would be taken for a repeat.
        if (row != blended_.data()) {
            previous = dst;
            previous_row = row;
        }
    }
}

void Scaler::rows_to_xrgb(int first, int count, std::uint32_t* out, std::ptrdiff_t stride) const
{
    const std::size_t row_bytes = static_cast<std::size_t>(rect_.width) * 4;
    for (int y = first; y < first + count; ++y) {
        std::uint32_t* line = out + (y - first) * stride;
        if (y < rect_.y || y >= rect_.y + rect_.height) {
            std::fill(line, line + frame_.width, 0u);
            continue;
        }
        std::fill(line, line + rect_.x, 0u);
        std::fill(line + rect_.x + rect_.width, line + frame_.width, 0u);
        // The rows are already in the output's pixel format, so a plain copy does, and it is made
        // before the next call can reuse blended_.
        std::memcpy(line + rect_.x, output_row(y), row_bytes);
    }
}

}  // namespace app
