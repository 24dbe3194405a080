#include "framework/worker_pool.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"

#ifndef _WIN32
#include <sched.h>
#endif

namespace optifix {

namespace {

// Work below this many nanoseconds stays on the calling thread, and no slice is made
// smaller: waking a sleeping thread costs some microseconds (many more under Wine), so
// a slice must outweigh it several times over.
constexpr int64_t kMinimumSliceCost = 60000;
// Slices per thread: more than one lets the threads that start early or run fast take
// over the work of one that another process holds up.
constexpr int32_t kSlicesPerThread = 3;
constexpr int32_t kMostThreads = 256;

int32_t processorsAvailable()
{
#ifdef _WIN32
    DWORD_PTR processMask = 0, systemMask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0) {
        int32_t count = 0;
        for (; processMask != 0; processMask &= processMask - 1) ++count;
        return count;
    }
#else
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    const unsigned reported = std::thread::hardware_concurrency();
    return reported > 0 ? static_cast<int32_t>(reported) : 1;
}

// OPTIFIX_THREADS as a count, or 0 when it is unset or not a whole number 1 ... 256.
int32_t threadsFromEnvironment()
{
    char text[16] = {};
#ifdef _WIN32
    // The process's environment, whichever C runtime the host set it with.
    const DWORD length = GetEnvironmentVariableA("OPTIFIX_THREADS", text, sizeof text);
    if (length == 0 || length >= sizeof text) return 0;
#else
    const char* value = std::getenv("OPTIFIX_THREADS");
    if (!value) return 0;
    for (size_t i = 0; i + 1 < sizeof text && value[i]; ++i) text[i] = value[i];
#endif
    int32_t count = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return 0;
        count = count * 10 + (*c - '0');
        if (count > kMostThreads) return 0;
    }
    return count;
}

int32_t configuredThreads()
{
    const int32_t fromEnvironment = threadsFromEnvironment();
    if (fromEnvironment > 0) return fromEnvironment;
    const int32_t processors = processorsAvailable();
    return processors < kMostThreads ? processors : kMostThreads;
}

// One call of runRowSlices: its slices, claimed one at a time by whichever thread is
// free, the caller's among them. Lives on the caller's stack; everything but `slice`
// and `work` is guarded by `gate`.
struct Job {
    detail::SliceFunction slice;
    void* work;
    int32_t height;
    int32_t slices;
    int32_t nextSlice = 0;
    int32_t unfinished;  // slices not yet ended, claimed or not
    std::exception_ptr failure;
    Job* next = nullptr;  // in the queue while it has slices to claim
};

// The threads and the queue of jobs with slices left to claim. Deleted by whoever
// drops the last reference: the last WorkerPoolUser, or a job still running when it
// went.
struct Pool {
    std::condition_variable wake;      // a job was queued, or the pool stops
    std::condition_variable finished;  // a job's last slice ended
    Job* first = nullptr;
    Job* last = nullptr;
    bool stopping = false;
    int32_t references = 1;  // the pool's own while it is current, and each running job's
    std::vector<std::thread> threads;
};

// Constant-initialised and without destructors that run at unload: nothing here is set
// up in the module entry, and nothing is torn down under the loader lock.
std::mutex gate;
int32_t users = 0;
int32_t threadCount = 0;  // configured when users went from 0 to 1
Pool* current = nullptr;

RowRange rowsOfSlice(const Job& job, int32_t slice)
{
    const int64_t height = job.height;
    return {static_cast<int32_t>(height * slice / job.slices), static_cast<int32_t>(height * (slice + 1) / job.slices)};
}

// Takes `job` out of the queue, wherever it is (the queue holds a job per stream at
// most). Call with `gate` held.
void unqueue(Pool& pool, Job& job)
{
    Job* previous = nullptr;
    for (Job* at = pool.first; at; previous = at, at = at->next) {
        if (at != &job) continue;
        (previous ? previous->next : pool.first) = job.next;
        if (pool.last == &job) pool.last = previous;
        return;
    }
}

// The next slice of a queued job; a job leaves the queue with its last slice. Call with
// `gate` held.
int32_t claimSlice(Pool& pool, Job& job)
{
    const int32_t slice = job.nextSlice++;
    if (job.nextSlice == job.slices) unqueue(pool, job);
    return slice;
}

// Runs one slice without the gate; nothing it throws escapes.
void runSlice(Job& job, int32_t slice, std::exception_ptr& failure) noexcept
{
    try {
        job.slice(job.work, rowsOfSlice(job, slice));
    } catch (...) {
        failure = std::current_exception();
    }
}

// Call with `gate` held after a slice ended. A failure takes the job's slices that no
// thread has claimed out of it.
void endSlice(Pool& pool, Job& job, std::exception_ptr failure)
{
    --job.unfinished;
    if (failure) {
        if (!job.failure) job.failure = failure;
        if (job.nextSlice < job.slices) {
            job.unfinished -= job.slices - job.nextSlice;
            job.nextSlice = job.slices;
            unqueue(pool, job);
        }
    }
    if (job.unfinished == 0) pool.finished.notify_all();
}

void workerLoop(Pool* pool) noexcept
{
    std::unique_lock<std::mutex> lock(gate);
    for (;;) {
        if (pool->stopping) return;
        Job* job = pool->first;
        if (!job) {
            pool->wake.wait(lock);
            continue;
        }
        const int32_t slice = claimSlice(*pool, *job);
        lock.unlock();
        std::exception_ptr failure;
        runSlice(*job, slice, failure);
        lock.lock();
        endSlice(*pool, *job, failure);
    }
}

// Ends and joins the pool's threads; call without `gate` held.
void destroy(Pool* pool) noexcept
{
    {
        std::lock_guard<std::mutex> lock(gate);
        pool->stopping = true;
        pool->wake.notify_all();
    }
    for (std::thread& thread : pool->threads) thread.join();
    delete pool;
}

// A pool of `count` - 1 threads beside the caller's, or as many as could be started
// (none at all is a pool that is not used). Call with `gate` held.
Pool* startPool(int32_t count) noexcept
{
    Pool* pool = new (std::nothrow) Pool;
    if (!pool) return nullptr;
    try {
        pool->threads.reserve(static_cast<size_t>(count - 1));
        for (int32_t t = 1; t < count; ++t) pool->threads.emplace_back(workerLoop, pool);
    } catch (...) {
        // Fewer threads than asked for: the work still gets done.
    }
    return pool;
}

// Drops a reference taken under `gate`; true when it was the last, and the caller
// must destroy the pool once it has released `gate`.
bool release(Pool* pool)
{
    return --pool->references == 0;
}

int32_t sliceCount(int32_t height, int64_t rowCost, int32_t threads)
{
    if (threads <= 1 || height <= 1 || rowCost <= 0) return 1;
    const int64_t total = rowCost > INT64_MAX / height ? INT64_MAX : rowCost * height;
    int64_t slices = total / kMinimumSliceCost;
    const int64_t most = int64_t(threads) * kSlicesPerThread;
    if (slices > most) slices = most;
    if (slices > height) slices = height;
    return slices < 2 ? 1 : static_cast<int32_t>(slices);
}

}  // namespace

WorkerPoolUser::WorkerPoolUser() noexcept
{
    std::lock_guard<std::mutex> lock(gate);
    if (users++ == 0) threadCount = configuredThreads();
}

WorkerPoolUser::~WorkerPoolUser()
{
    Pool* ending = nullptr;
    {
        std::lock_guard<std::mutex> lock(gate);
        if (--users == 0 && current) {
            if (release(current)) ending = current;
            current = nullptr;
        }
    }
    if (ending) destroy(ending);
}

int32_t workerPoolThreads()
{
    std::lock_guard<std::mutex> lock(gate);
    return users > 0 ? threadCount : configuredThreads();
}

int32_t workerPoolRunningThreads()
{
    std::lock_guard<std::mutex> lock(gate);
    return current ? static_cast<int32_t>(current->threads.size()) : 0;
}

namespace detail {

void runRowSlices(int32_t height, int64_t rowCost, SliceFunction slice, void* work)
{
    if (height <= 0) return;
    std::unique_lock<std::mutex> lock(gate);
    const int32_t slices = users > 0 ? sliceCount(height, rowCost, threadCount) : 1;
    if (slices > 1 && !current) current = startPool(threadCount);
    Pool* pool = current;
    if (slices == 1 || !pool || pool->threads.empty()) {
        lock.unlock();
        slice(work, RowRange{0, height});
        return;
    }

    Job job;
    job.slice = slice;
    job.work = work;
    job.height = height;
    job.slices = slices;
    job.unfinished = slices;
    ++pool->references;
    if (pool->last) {
        pool->last->next = &job;
    } else {
        pool->first = &job;
    }
    pool->last = &job;
    pool->wake.notify_all();
    // The caller works on its own job until no slice is left to claim, then waits for
    // the slices other threads are still running: the job completes even if no worker
    // ever gets to it.
    while (job.nextSlice < job.slices) {
        const int32_t mine = claimSlice(*pool, job);
        lock.unlock();
        std::exception_ptr failure;
        runSlice(job, mine, failure);
        lock.lock();
        endSlice(*pool, job, failure);
    }
    pool->finished.wait(lock, [&job] { return job.unfinished == 0; });
    const bool last = release(pool);
    lock.unlock();
    if (last) destroy(pool);
    if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace detail

}  // namespace optifix
