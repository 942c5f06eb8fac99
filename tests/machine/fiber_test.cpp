// A copy of the processor's fiber: put back into the fiber it came from, the
// body goes on from the copied point, its stack (locals at any depth) as it
// was, whatever the body did in between; before the start and after the end
// as well.
#include <gtest/gtest.h>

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
    if (!machine::Fiber::copies_hold_state()) {
        GTEST_SKIP() << "this system keeps a fiber's context out of reach";
    }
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
    if (!machine::Fiber::copies_hold_state()) {
        GTEST_SKIP() << "this system keeps a fiber's context out of reach";
    }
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

}  // namespace
