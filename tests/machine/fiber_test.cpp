// A copy of the processor's fiber: put back into the fiber it came from, the
// body goes on from the copied point, its stack (locals at any depth) as it
// was, whatever the body did in between; before the start and after the end
// as well.
#include <gtest/gtest.h>

#include <cfenv>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/fiber.h"

namespace {

// Yields `steps` times at a depth that changes from step to step, noting a
// value made of the locals of every frame on the way.
struct Walker {
    std::vector<long> seen;
    int steps = 40;

    long descend(machine::Fiber& self, int depth, long carried)
    {
        volatile long here = carried * 31 + depth;  // on this frame's stack
        if (depth > 0) {
            return descend(self, depth - 1, here) + here % 7;
        }
        self.yield();
        return here;
    }
    void run(machine::Fiber& self)
    {
        long sum = 0;
        for (int i = 0; i < steps; ++i) {
            sum += descend(self, (i * 5) % 11, i);
            seen.push_back(sum);
        }
    }
};

TEST(FiberCopy, TheBodyGoesOnFromTheCopiedPoint)
{
    // Resumes before the copy, then after it before going back.
    const struct {
        int before;
        int after;
    } cases[] = {{0, 5}, {1, 1}, {7, 20}, {13, 2}, {25, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " then " << c.after);
        Walker walker;
        machine::Fiber* fiber = nullptr;
        machine::Fiber f([&] { walker.run(*fiber); });
        fiber = &f;
        for (int i = 0; i < c.before; ++i) {
            ASSERT_TRUE(f.resume());
        }
        const std::vector<unsigned char> copy = f.save();
        const std::size_t seen_then = walker.seen.size();
        for (int i = 0; i < c.after && f.resume(); ++i) {}
        const std::vector<long> first(walker.seen.begin() + static_cast<std::ptrdiff_t>(seen_then), walker.seen.end());
        f.restore(copy);
        walker.seen.resize(seen_then);
        for (int i = 0; i < c.after && f.resume(); ++i) {}
        EXPECT_EQ(std::vector<long>(walker.seen.begin() + static_cast<std::ptrdiff_t>(seen_then), walker.seen.end()),
                  first);
        EXPECT_FALSE(first.empty() && c.before > 0 && c.before < walker.steps);
        // And on to the end, as a body never copied goes.
        while (f.resume()) {}
        Walker straight;
        machine::Fiber* other = nullptr;
        machine::Fiber g([&] { straight.run(*other); });
        other = &g;
        while (g.resume()) {}
        EXPECT_EQ(walker.seen, straight.seen);
    }
}

TEST(FiberCopy, BeforeTheStartAndAfterTheEnd)
{
    Walker walker;
    walker.steps = 3;
    machine::Fiber* fiber = nullptr;
    machine::Fiber f([&] { walker.run(*fiber); });
    fiber = &f;
    const std::vector<unsigned char> unstarted = f.save();
    while (f.resume()) {}
    EXPECT_TRUE(f.finished());
    const std::vector<unsigned char> ended = f.save();
    const std::vector<long> whole = walker.seen;
    // Back to before the start: the body runs again from its beginning.
    f.restore(unstarted);
    EXPECT_FALSE(f.finished());
    walker.seen.clear();
    while (f.resume()) {}
    EXPECT_EQ(walker.seen, whole);
    // A copy of the end stays ended.
    f.restore(ended);
    EXPECT_TRUE(f.finished());
    EXPECT_FALSE(f.resume());
}

// Thrown and caught within the body, at depth and across yields: the
// unwinder walks the fiber's own frames, and accepts them only where the
// system knows the running stack to be.
struct Thrower {
    std::vector<std::string> caught;

    long descend(machine::Fiber& self, int depth)
    {
        volatile long here = depth;
        if (depth == 0) {
            self.yield();
            throw std::runtime_error("from the bottom");
        }
        return descend(self, depth - 1) + here;
    }
    void run(machine::Fiber& self, std::initializer_list<int> depths)
    {
        for (int depth : depths) {
            try {
                descend(self, depth);
            } catch (const std::runtime_error& e) {
                caught.push_back(std::to_string(depth) + " " + e.what());
            }
        }
    }
};

TEST(Fiber, AnExceptionCaughtWithinTheBody)
{
    Thrower thrower;
    machine::Fiber* fiber = nullptr;
    machine::Fiber f([&] { thrower.run(*fiber, {0, 3, 40}); });
    fiber = &f;
    while (f.resume()) {}
    EXPECT_EQ(thrower.caught,
              (std::vector<std::string>{"0 from the bottom", "3 from the bottom", "40 from the bottom"}));
    // And from a copy put back, on the stack bytes the copy brought.
    machine::Fiber g([&] { thrower.run(*fiber, {5, 6}); });
    fiber = &g;
    ASSERT_TRUE(g.resume());
    const std::vector<unsigned char> copy = g.save();
    while (g.resume()) {}
    g.restore(copy);
    thrower.caught.clear();
    while (g.resume()) {}
    EXPECT_EQ(thrower.caught, (std::vector<std::string>{"5 from the bottom", "6 from the bottom"}));
}

// Two thirds as the running rounding mode makes it: its last bit differs
// between rounding up and down.
double two_thirds()
{
    volatile double two = 2.0;
    volatile double three = 3.0;
    return two / three;
}

// Each side keeps its own floating-point values and rounding mode across a
// switch, as the calling convention says a call keeps them.
TEST(Fiber, FloatingPointStateStaysWithEachSide)
{
    if (std::fesetround(FE_UPWARD) != 0 || std::fesetround(FE_DOWNWARD) != 0) {
        GTEST_SKIP() << "this target has one rounding mode";
    }
    const double down = two_thirds();
    std::fesetround(FE_UPWARD);
    const double up = two_thirds();
    std::fesetround(FE_TONEAREST);
    ASSERT_NE(up, down);
    // The body rounds down, the host up and down by turns; each side's
    // values live across the switches.
    struct Seen {
        int mode;
        double quotient;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> body_seen;
    volatile double body_sum = 0;
    machine::Fiber* fiber = nullptr;
    machine::Fiber f([&] {
        std::fesetround(FE_DOWNWARD);
        double a = 0.25, b = 1.5, c = 3.0;
        for (int i = 0; i < 8; ++i) {
            fiber->yield();
            body_seen.push_back({std::fegetround(), two_thirds()});
            a += b * c;
            b *= 1.25;
            c -= 0.5;
        }
        body_sum = a + b + c;
    });
    fiber = &f;
    double x = 2.0, y = 0.5;
    std::vector<Seen> host_seen;
    for (int i = 0; f.resume(); ++i) {
        host_seen.push_back({std::fegetround(), two_thirds()});
        std::fesetround(i % 2 == 0 ? FE_UPWARD : FE_DOWNWARD);
        x = x * 1.5 + y;
        y += 0.125;
    }
    host_seen.push_back({std::fegetround(), two_thirds()});
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(body_seen, std::vector<Seen>(8, Seen{FE_DOWNWARD, down}));
    ASSERT_EQ(host_seen.size(), 9u);
    EXPECT_EQ(host_seen[0].mode, FE_TONEAREST);
    for (std::size_t i = 1; i < host_seen.size(); ++i) {
        EXPECT_TRUE(host_seen[i] == (i % 2 == 1 ? Seen{FE_UPWARD, up} : Seen{FE_DOWNWARD, down})) << i;
    }
    // The same sums made without a fiber in between (exact in any
    // rounding mode).
    double a = 0.25, b = 1.5, c = 3.0, hx = 2.0, hy = 0.5;
    for (int i = 0; i < 8; ++i) {
        a += b * c;
        b *= 1.25;
        c -= 0.5;
        hx = hx * 1.5 + hy;
        hy += 0.125;
    }
    EXPECT_EQ(body_sum, a + b + c);
    EXPECT_EQ(x, hx);
    EXPECT_EQ(y, hy);
}

}  // namespace
