// The power table's first use, in a program of its own so that these threads really
// are its first users: each gain map computed at once must see the whole table, which
// is filled once (and the thread-sanitizer build sees no race).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "filters/vignetting/gain_map.h"

using namespace optifix;

namespace {

void gainMap(int32_t width, int32_t height, uint16_t* gains)
{
    computeGainMap<BuildMath>(0.2f, 0.7f, 1.0f, 0.1f, 0.1f, width, height, gains);
}

TEST(PowerTableFirstUse, ConcurrentFirstCallersSeeAFullTableFilledOnce)
{
    ASSERT_EQ(VignettingPowerTable::fillCount<BuildMath>(), 0)
        << "the table existed before these threads: run this test alone in its process";

    const int32_t width = 96, height = 64;
    std::vector<std::vector<uint16_t>> results(8, std::vector<uint16_t>(width * height));
    std::atomic<bool> start{false};
    std::vector<std::thread> threads;
    for (size_t n = 0; n < results.size(); ++n) {
        threads.emplace_back([&, n] {
            while (!start.load()) std::this_thread::yield();
            gainMap(width, height, results[n].data());
        });
    }
    start.store(true);
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(VignettingPowerTable::fillCount<BuildMath>(), 1);
    std::vector<uint16_t> reference(width * height);
    gainMap(width, height, reference.data());
    for (size_t n = 0; n < results.size(); ++n) EXPECT_EQ(results[n], reference) << "thread " << n;
}

}  // namespace
