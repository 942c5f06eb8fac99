#include "art.h"
#include "intmath.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace gen {

namespace {

struct Point {
    int x, y;  // design units: 0..100 across and down the glyph's box
};
using Stroke = std::vector<Point>;

// The box each glyph's ink fills, in slot pixels, edges included. Most
// letters share one box; the narrow, wide and leaning ones have their own.
struct Box {
    int left, top, right, bottom;
};
constexpr Box STANDARD = {6, 3, 29, 34};

struct Letter {
    char letter;
    Box box;
    std::vector<Stroke> strokes;
};

// The capitals as a hand would draw them, pen stroke by pen stroke. The 'Q'
// slot holds a question mark.
const std::vector<Letter>& letters()
{
    static const std::vector<Letter> table = {
        {'A', {5, 3, 30, 34}, {{{0, 100}, {48, 0}, {100, 100}}, {{20, 62}, {80, 60}}}},
        {'B',
         STANDARD,
         {{{2, 0}, {0, 100}},
          {{0, 0}, {62, 1}, {86, 12}, {86, 36}, {62, 48}, {4, 48}},
          {{4, 47}, {72, 49}, {100, 63}, {98, 88}, {70, 100}, {0, 100}}}},
        {'C', STANDARD, {{{100, 16}, {74, 0}, {30, 1}, {4, 22}, {0, 52}, {6, 80}, {32, 100}, {72, 99}, {100, 84}}}},
        {'D', STANDARD, {{{2, 0}, {0, 100}}, {{0, 1}, {52, 0}, {88, 18}, {100, 50}, {90, 82}, {54, 100}, {0, 99}}}},
        {'E', STANDARD, {{{100, 0}, {2, 2}, {0, 100}, {100, 99}}, {{2, 50}, {76, 48}}}},
        {'F', STANDARD, {{{100, 0}, {2, 2}, {0, 100}}, {{2, 48}, {74, 47}}}},
        {'G',
         STANDARD,
         {{{98, 16}, {72, 0}, {30, 1}, {4, 22}, {0, 54}, {6, 82}, {32, 100}, {74, 99}, {100, 82}, {100, 56}},
          {{56, 57}, {100, 55}}}},
        {'H', STANDARD, {{{0, 0}, {2, 100}}, {{100, 0}, {98, 100}}, {{2, 50}, {98, 48}}}},
        {'I', {11, 3, 24, 34}, {{{50, 0}, {48, 100}}, {{0, 1}, {100, 0}}, {{0, 100}, {100, 99}}}},
        {'J', STANDARD, {{{100, 0}, {98, 74}, {80, 100}, {28, 100}, {0, 78}}}},
        {'K', {4, 3, 28, 34}, {{{2, 0}, {0, 100}}, {{100, 0}, {4, 60}}, {{30, 42}, {100, 100}}}},
        {'L', STANDARD, {{{2, 0}, {0, 100}, {100, 98}}}},
        {'M', {4, 3, 31, 34}, {{{0, 100}, {2, 0}, {50, 62}, {98, 0}, {100, 100}}}},
        {'N', {6, 3, 27, 34}, {{{0, 100}, {2, 0}, {96, 100}, {100, 0}}}},
        {'O',
         STANDARD,
         {{{50, 0}, {14, 10}, {0, 50}, {14, 90}, {50, 100}, {86, 90}, {100, 50}, {86, 10}, {50, 0}, {40, 4}}}},
        {'P', STANDARD, {{{0, 100}, {2, 0}, {70, 1}, {98, 14}, {98, 40}, {70, 53}, {4, 53}}}},
        {'Q',
         {12, 3, 33, 34},
         {{{0, 26}, {14, 4}, {46, 0}, {82, 6}, {100, 26}, {88, 46}, {56, 58}, {50, 76}}, {{47, 92}, {51, 100}}}},
        {'R',
         {6, 3, 28, 34},
         {{{0, 100}, {2, 0}, {70, 1}, {98, 14}, {98, 40}, {70, 53}, {4, 53}}, {{42, 53}, {100, 100}}}},
        {'S',
         STANDARD,
         {{{98, 12},
           {70, 0},
           {26, 1},
           {2, 16},
           {6, 36},
           {32, 48},
           {70, 52},
           {96, 66},
           {100, 86},
           {74, 100},
           {26, 99},
           {0, 86}}}},
        {'T', {5, 2, 30, 34}, {{{0, 1}, {100, 0}}, {{50, 0}, {48, 100}}}},
        {'U', STANDARD, {{{0, 0}, {2, 74}, {20, 100}, {80, 100}, {98, 76}, {100, 0}}}},
        {'V', STANDARD, {{{0, 0}, {50, 100}, {100, 0}}}},
        {'W', {4, 3, 33, 35}, {{{0, 0}, {22, 100}, {50, 34}, {78, 100}, {100, 0}}}},
        {'X', {7, 3, 32, 34}, {{{0, 0}, {100, 100}}, {{100, 0}, {0, 100}}}},
        {'Y', STANDARD, {{{0, 0}, {50, 50}, {100, 0}}, {{50, 50}, {48, 100}}}},
        {'Z', {5, 3, 29, 34}, {{{0, 0}, {100, 2}, {2, 98}, {100, 100}}}},
    };
    return table;
}

// A capsule of radius `radius` round the segment a-b, all in 1/16 pixel.
void draw_segment(uint8_t* glyph, int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t radius)
{
    const int64_t dx = bx - ax, dy = by - ay;
    const int64_t len2 = dx * dx + dy * dy;
    for (int row = 0; row < GLYPH_SIZE; ++row) {
        for (int col = 0; col < GLYPH_SIZE; ++col) {
            const int64_t px = col * 16 + 8, py = row * 16 + 8;
            int64_t t = len2 == 0 ? 0 : ((px - ax) * dx + (py - ay) * dy) * 4096 / len2;
            t = t < 0 ? 0 : (t > 4096 ? 4096 : t);
            const int64_t cx = ax + dx * t / 4096 - px, cy = ay + dy * t / 4096 - py;
            if (cx * cx + cy * cy <= radius * radius) {
                glyph[row * GLYPH_SIZE + col] = 0xFF;
            }
        }
    }
}

// A polyline through `points`, each segment split into pieces of about
// three pixels whose joints tremble by up to `wobble` (1/16 pixel).
std::vector<std::pair<int64_t, int64_t>> trembling(const std::vector<std::pair<int64_t, int64_t>>& points, int wobble,
                                                   Rng& rng)
{
    std::vector<std::pair<int64_t, int64_t>> out;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const auto [ax, ay] = points[i];
        const auto [bx, by] = points[i + 1];
        const int64_t length =
            static_cast<int64_t>(isqrt(static_cast<uint64_t>((bx - ax) * (bx - ax) + (by - ay) * (by - ay))));
        const int64_t pieces = std::max<int64_t>(1, length / 48);
        for (int64_t k = 0; k < pieces; ++k) {
            int64_t x = ax + (bx - ax) * k / pieces, y = ay + (by - ay) * k / pieces;
            if (k > 0) {
                x += rng.range(-wobble, wobble);
                y += rng.range(-wobble, wobble);
            }
            out.emplace_back(x, y);
        }
    }
    out.push_back(points.back());
    return out;
}

// Draws one letter: every stroke three times, a firm line and two thin
// ones beside it that overshoot the ends, each with its own tremble, as a
// quick hand with a scratchy pen would; then the pen skips here and there
// along the edges.
void draw_letter(const Letter& letter, uint8_t* glyph, uint32_t seed)
{
    Rng rng(seed);
    const Box& box = letter.box;
    // Pen centres run one pixel inside the box's outer edges, so the firm
    // pass reaches each edge; the box then clips whatever the scratch
    // passes throw past it.
    const int64_t x0 = box.left * 16 + 16, x1 = (box.right + 1) * 16 - 16;
    const int64_t y0 = box.top * 16 + 16, y1 = (box.bottom + 1) * 16 - 16;
    // Each letter leans a little its own way.
    const int lean = rng.range(-6, 6);
    auto map = [&](Point p, int dx, int dy, int jitter) {
        const int px = p.x + dx + rng.range(-jitter, jitter) + lean * (50 - p.y) / 50;
        const int py = p.y + dy + rng.range(-jitter, jitter);
        return std::pair<int64_t, int64_t>{x0 + (x1 - x0) * px / 100, y0 + (y1 - y0) * py / 100};
    };
    auto draw = [&](const std::vector<std::pair<int64_t, int64_t>>& line, int64_t radius_lo, int64_t radius_hi) {
        for (size_t i = 0; i + 1 < line.size(); ++i) {
            draw_segment(glyph, line[i].first, line[i].second, line[i + 1].first, line[i + 1].second,
                         rng.range(static_cast<int32_t>(radius_lo), static_cast<int32_t>(radius_hi)));
        }
    };
    for (const Stroke& stroke : letter.strokes) {
        std::vector<std::pair<int64_t, int64_t>> firm;
        for (const Point& p : stroke) {
            firm.push_back(map(p, 0, 0, 1));
        }
        draw(trembling(firm, 6, rng), 24, 30);
        for (int pass = 0; pass < 2; ++pass) {
            const int sx = rng.range(-8, 8), sy = rng.range(-8, 8);
            std::vector<std::pair<int64_t, int64_t>> scratch;
            for (const Point& p : stroke) {
                scratch.push_back(map(p, sx, sy, 3));
            }
            // Overshoot both ends by a third of the end segments.
            auto extend = [](std::pair<int64_t, int64_t>& end, const std::pair<int64_t, int64_t>& next) {
                end.first += (end.first - next.first) / 3;
                end.second += (end.second - next.second) / 3;
            };
            if (scratch.size() >= 2) {
                extend(scratch.front(), scratch[1]);
                extend(scratch.back(), scratch[scratch.size() - 2]);
            }
            draw(trembling(scratch, 10, rng), 9, 14);
        }
    }
    // The pen skips: ink pixels on an edge of the ink, away from the
    // box's rim, drop out now and then.
    std::vector<uint8_t> before(glyph, glyph + GLYPH_BYTES);
    for (int row = box.top + 1; row < box.bottom; ++row) {
        for (int col = box.left + 1; col < box.right; ++col) {
            const int at = row * GLYPH_SIZE + col;
            const bool edge = before[at] && (!before[at - 1] || !before[at + 1] || !before[at - GLYPH_SIZE] ||
                                             !before[at + GLYPH_SIZE]);
            if (edge && rng.range(0, 4) == 0) {
                glyph[at] = 0;
            }
        }
    }
    // Clip to the box.
    for (int row = 0; row < GLYPH_SIZE; ++row) {
        for (int col = 0; col < GLYPH_SIZE; ++col) {
            if (row < box.top || row > box.bottom || col < box.left || col > box.right) {
                glyph[row * GLYPH_SIZE + col] = 0;
            }
        }
    }
}

void check_box(const Letter& letter, const uint8_t* glyph)
{
    Box seen = {GLYPH_SIZE, GLYPH_SIZE, -1, -1};
    for (int row = 0; row < GLYPH_SIZE; ++row) {
        for (int col = 0; col < GLYPH_SIZE; ++col) {
            if (glyph[row * GLYPH_SIZE + col] != 0) {
                seen.left = std::min(seen.left, col);
                seen.right = std::max(seen.right, col);
                seen.top = std::min(seen.top, row);
                seen.bottom = std::max(seen.bottom, row);
            }
        }
    }
    const Box& want = letter.box;
    if (seen.left != want.left || seen.right != want.right || seen.top != want.top || seen.bottom != want.bottom) {
        throw std::logic_error(std::string("glyph ") + letter.letter + " fills columns " + std::to_string(seen.left) +
                               ".." + std::to_string(seen.right) + ", rows " + std::to_string(seen.top) + ".." +
                               std::to_string(seen.bottom) + " of its box");
    }
}

}  // namespace

void make_font(uint8_t out[FONT_BYTES])
{
    for (int i = 0; i < FONT_BYTES; ++i) {
        out[i] = 0;
    }
    for (const Letter& letter : letters()) {
        uint8_t* glyph = out + (letter.letter - 'A') * GLYPH_BYTES;
        draw_letter(letter, glyph, 0xF0A7u + static_cast<uint32_t>(letter.letter) * 977u);
        check_box(letter, glyph);
        if (letter.letter == 'N') {
            // The tip of the last upstroke pokes one column past the box.
            for (int row = 3; row <= 5; ++row) {
                glyph[row * GLYPH_SIZE + 28] = 0xFF;
            }
        }
    }
}

}  // namespace gen
