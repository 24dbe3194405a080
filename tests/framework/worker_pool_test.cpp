// The worker pool: every row in exactly one slice, the threads it runs and when, what
// a failing slice does, and several callers sharing it. The filters' results for every
// thread count are checked in tests/filters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/worker_pool.h"
#include "support/thread_count.h"

using namespace optifix;

namespace {

// Work of a row that any frame-sized job reaches, in the pool's units (nanoseconds).
const int64_t kHeavyRow = 100000;

// Which rows a job's slices covered, how often, and on how many threads.
struct Coverage {
    explicit Coverage(int32_t height) : rows(size_t(height)) {}
    std::vector<std::atomic<int>> rows;
    std::atomic<int> calls{0};
    std::mutex lock;
    std::set<std::thread::id> threads;

    void operator()(RowRange slice)
    {
        ++calls;
        {
            std::lock_guard<std::mutex> guard(lock);
            threads.insert(std::this_thread::get_id());
        }
        for (int32_t r = slice.begin; r < slice.end; ++r) ++rows[size_t(r)];
    }
    bool eachRowOnce() const
    {
        for (const std::atomic<int>& r : rows) {
            if (r.load() != 1) return false;
        }
        return true;
    }
};

TEST(WorkerPool, EveryRowRunsInExactlyOneSlice)
{
    ThreadCountSetting threads("5");
    WorkerPoolUser user;
    ASSERT_EQ(workerPoolThreads(), 5);
    for (int32_t height : {1, 2, 3, 7, 14, 15, 16, 100, 1081}) {
        for (int64_t rowCost : {int64_t(1), int64_t(3000), kHeavyRow, INT64_MAX / 2}) {
            Coverage coverage(height);
            forEachRowSlice(height, rowCost, coverage);
            EXPECT_TRUE(coverage.eachRowOnce()) << height << " rows of " << rowCost;
            EXPECT_LE(coverage.calls.load(), std::max(1, std::min(height, 15))) << height << " rows of " << rowCost;
        }
    }
}

// One call with all rows on the calling thread: without a user, with one thread, and
// for work too small to pay for threads. No pool thread is started for any of them.
TEST(WorkerPool, RunsOnTheCallerWhereThreadsDoNotPay)
{
    struct Case {
        const char* threads;
        bool withUser;
        int32_t height;
        int64_t rowCost;
    };
    const Case cases[] = {
        {"4", false, 1080, kHeavyRow},  // no user
        {"1", true, 1080, kHeavyRow},   // one thread
        {"4", true, 1, kHeavyRow},      // one row
        {"4", true, 48, 100},           // a small frame
    };
    for (const Case& c : cases) {
        ThreadCountSetting threads(c.threads);
        std::unique_ptr<WorkerPoolUser> user(c.withUser ? new WorkerPoolUser : nullptr);
        Coverage coverage(c.height);
        forEachRowSlice(c.height, c.rowCost, coverage);
        EXPECT_EQ(coverage.calls.load(), 1) << c.threads << " threads, " << c.height << " rows";
        EXPECT_TRUE(coverage.eachRowOnce());
        EXPECT_EQ(coverage.threads.count(std::this_thread::get_id()), 1u);
        EXPECT_EQ(workerPoolRunningThreads(), 0);
    }
    Coverage none(0);
    forEachRowSlice(0, kHeavyRow, none);
    forEachRowSlice(-5, kHeavyRow, none);
    EXPECT_EQ(none.calls.load(), 0);
}

// The threads start with the first work that pays for them, not with a user; they
// live while any user does, and the last user's destruction ends them before it
// returns. The next first user starts them again, with the count then set.
TEST(WorkerPool, ThreadsLiveFromTheFirstSharedWorkToTheLastUser)
{
    for (const char* count : {"3", "6"}) {
        ThreadCountSetting threads(count);
        auto first = std::make_unique<WorkerPoolUser>();
        EXPECT_EQ(workerPoolRunningThreads(), 0);
        Coverage coverage(600);
        forEachRowSlice(600, kHeavyRow, coverage);
        EXPECT_TRUE(coverage.eachRowOnce());
        EXPECT_EQ(workerPoolRunningThreads(), workerPoolThreads() - 1) << count;
        auto second = std::make_unique<WorkerPoolUser>();
        first.reset();
        EXPECT_EQ(workerPoolRunningThreads(), workerPoolThreads() - 1);
        second.reset();
        EXPECT_EQ(workerPoolRunningThreads(), 0);
    }
}

// Waking the threads ahead of work starts them where that work would, and nowhere
// else; woken (from sleep, after the pool's awake wait) ahead of jobs, they share the
// jobs as ever, and the last user still ends them.
TEST(WorkerPool, WakingAheadStartsTheThreadsTheWorkWould)
{
    struct Case {
        const char* threads;
        bool withUser;
        int32_t height;
        int64_t rowCost;
        bool starts;
    };
    const Case cases[] = {
        {"4", false, 1080, kHeavyRow, false},  // no user
        {"1", true, 1080, kHeavyRow, false},   // one thread
        {"4", true, 1, kHeavyRow, false},      // one row
        {"4", true, 48, 100, false},           // a small frame
        {"4", true, 1080, kHeavyRow, true},
    };
    for (const Case& c : cases) {
        ThreadCountSetting threads(c.threads);
        std::unique_ptr<WorkerPoolUser> user(c.withUser ? new WorkerPoolUser : nullptr);
        wakeWorkersAhead(c.height, c.rowCost);
        EXPECT_EQ(workerPoolRunningThreads(), c.starts ? 3 : 0) << c.threads << " threads, " << c.height << " rows";
    }

    ThreadCountSetting threads("4");
    auto user = std::make_unique<WorkerPoolUser>();
    for (int round = 0; round < 20; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 2 ? 2 : 0));
        wakeWorkersAhead(600, kHeavyRow);
        Coverage coverage(600);
        forEachRowSlice(600, kHeavyRow, coverage);
        EXPECT_TRUE(coverage.eachRowOnce()) << round;
    }
    EXPECT_EQ(workerPoolRunningThreads(), 3);
    user.reset();
    EXPECT_EQ(workerPoolRunningThreads(), 0);
}

TEST(WorkerPool, ThreadCountFromTheEnvironment)
{
    const int32_t processors = [] {
        ThreadCountSetting unset(nullptr);
        return workerPoolThreads();
    }();
    EXPECT_GE(processors, 1);
    const struct {
        const char* value;
        int32_t threads;
    } cases[] = {{"1", 1},         {"2", 2},          {"16", 16},        {"256", 256},     {"0", processors},
                 {"257", processors}, {"-3", processors}, {"4x", processors}, {" 4", processors}, {"", processors},
                 {"99999999999", processors}};
    for (const auto& c : cases) {
        ThreadCountSetting threads(c.value);
        WorkerPoolUser user;
        EXPECT_EQ(workerPoolThreads(), c.threads) << '"' << c.value << '"';
    }
}

// A slice that throws on a pool thread: the exception reaches the caller once every
// slice that started has ended (the others on pool threads take a while), and the pool
// works on. The caller's own slices wait until a pool thread has run one, so that one
// surely does.
TEST(WorkerPool, AFailingSliceReachesTheCaller)
{
    ThreadCountSetting threads("4");
    WorkerPoolUser user;
    const std::thread::id caller = std::this_thread::get_id();
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::atomic<bool> workerRan{false}, thrown{false};
        std::atomic<int> running{0};
        int runningAtTheEnd = -1;
        auto work = [&](RowRange) {
            ++running;
            struct Leaving {
                std::atomic<int>& count;
                ~Leaving() { --count; }
            } leaving{running};
            if (std::this_thread::get_id() != caller) {
                workerRan = true;
                if (!thrown.exchange(true)) throw std::runtime_error("slice failed");
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return;
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!workerRan && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        };
        try {
            forEachRowSlice(1000, kHeavyRow, work);
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& failure) {
            runningAtTheEnd = running.load();
            EXPECT_STREQ(failure.what(), "slice failed");
        }
        EXPECT_TRUE(workerRan.load());
        EXPECT_EQ(runningAtTheEnd, 0);

        Coverage coverage(1000);
        forEachRowSlice(1000, kHeavyRow, coverage);
        EXPECT_TRUE(coverage.eachRowOnce());
    }
}

// Callers on several threads at once (several streams) share the one pool: every job
// completes with each of its rows once, and no thread is added per caller.
TEST(WorkerPool, SeveralCallersShareOnePool)
{
    ThreadCountSetting threads("4");
    WorkerPoolUser user;
    std::vector<std::thread> callers;
    std::atomic<int> completeJobs{0};
    for (int c = 0; c < 6; ++c) {
        callers.emplace_back([&, c] {
            for (int job = 0; job < 40; ++job) {
                const int32_t height = 50 + 37 * c + job;
                Coverage coverage(height);
                forEachRowSlice(height, kHeavyRow / 20, coverage);
                if (coverage.eachRowOnce()) ++completeJobs;
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(completeJobs.load(), 6 * 40);
    EXPECT_EQ(workerPoolRunningThreads(), 3);
}

// Slices that need working space borrow it for their duration: never two at once the
// same, and there is always one free for every thread that can run a slice.
TEST(WorkerPool, SliceScratchLendsEachItemToOneSliceAtATime)
{
    ThreadCountSetting threads("4");
    WorkerPoolUser user;
    int made = 0;
    SliceScratch<std::unique_ptr<std::atomic<int>>> scratch([&] {
        ++made;
        return std::make_unique<std::atomic<int>>(0);
    });
    EXPECT_EQ(made, 4);
    std::atomic<int> shared{0}, lent{0};
    forEachRowSlice(1000, kHeavyRow, [&](RowRange) {
        scratch.lend([&](std::unique_ptr<std::atomic<int>>& item) {
            if (item->fetch_add(1) != 0) ++shared;
            ++lent;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            item->fetch_sub(1);
        });
    });
    EXPECT_EQ(lent.load(), 12);
    EXPECT_EQ(shared.load(), 0);
}

// With no user of the pool the thread count comes from OPTIFIX_THREADS at each asking;
// a scratch made while another thread changes it must still have a flag for every item
// it made (reading the count twice overran the flags, which the address sanitizer
// reported in these rounds against that code).
TEST(WorkerPool, SliceScratchReadsTheThreadCountOnce)
{
    // Set before the changer starts, so that it only replaces the variable's value:
    // adding a variable may move the environment's array under a reader (a crash in
    // getenv under the address sanitizer), while the C library keeps replaced values.
    hostSetThreads("16");
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (int n = 0; !stop.load(); ++n) hostSetThreads(n % 2 ? "1" : "16");
    });
    int mismatches = 0;
    for (int round = 0; round < 20000; ++round) {
        size_t made = 0;
        SliceScratch<int> scratch([&] { return int(made++); });
        if (made != scratch.size()) ++mismatches;
        for (size_t i = 0; i < scratch.size(); ++i) scratch.lend([](int&) {});
    }
    stop = true;
    changer.join();
    hostSetThreads(nullptr);
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
