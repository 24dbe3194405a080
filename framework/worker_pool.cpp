#include "framework/worker_pool.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

#include "platform/threads.h"
#include "platform/phase_log.h"

namespace optifix {

namespace {

// Work below this many nanoseconds stays on the calling thread, and no slice is made
// smaller: waking a sleeping thread costs some microseconds (many more under Wine), so
// a slice must outweigh it several times over.
constexpr int64_t kMinimumSliceCost = 60000;
// Slices a thread at most: see forEachRowSlice.
constexpr int32_t kSlicesPerThread = 3;
constexpr int32_t kMostThreads = 256;
// A thread that runs out of slices waits this long, awake, before it sleeps: the jobs of
// one frame (a table, then the kernel; then the next filter) follow each other within
// microseconds, and a sleeping thread takes many more to wake.
constexpr std::chrono::microseconds kAwakeWait{100};

// OPTIFIX_THREADS as a count, or 0 when it is unset or not a whole number 1 ... 256.
int32_t threadsFromEnvironment()
{
    char text[16] = {};
    if (!platform::environmentValue("OPTIFIX_THREADS", text, sizeof text)) return 0;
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
    const int32_t processors = platform::processorsAvailable();
    return processors < kMostThreads ? processors : kMostThreads;
}

// The gate every thread of the pool passes and the conditions they wait for.
using platform::Condition;
using platform::Gate;

// Holds a gate for its scope, but for the gaps between unlock() and lock().
class Held {
public:
    explicit Held(Gate& gate) : gate_(gate) { gate_.enter(); }
    ~Held()
    {
        if (held_) gate_.leave();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    void unlock()
    {
        gate_.leave();
        held_ = false;
    }
    void lock()
    {
        gate_.enter();
        held_ = true;
    }
    // Waits on `condition` until `ready()`, which is checked with the gate held.
    template <class Ready>
    void waitFor(Condition& condition, Ready ready)
    {
        while (!ready()) condition.wait(gate_);
    }

private:
    Gate& gate_;
    bool held_ = true;
};

// One call of runRowSlices: its slices, claimed one at a time by whichever thread is
// free, the caller's among them. Lives on the caller's stack; everything but `slice`
// and `work` is guarded by `gate`.
struct Job {
    detail::SliceFunction slice;
    void* work;
    int32_t height;
    int32_t slices;
    int32_t nextSlice = 0;
    // Slices not yet ended, claimed or not; changed under `gate`, read by the waiting
    // caller without it.
    std::atomic<int32_t> unfinished{0};
    std::exception_ptr failure;
    Job* next = nullptr;  // in the queue while it has slices to claim
};

// The threads and the queue of jobs with slices left to claim. Deleted by whoever
// drops the last reference: the last WorkerPoolUser, or a job still running when it
// went.
struct Pool {
    Condition wake;      // a job was queued, or the pool stops
    Condition finished;  // a job's last slice ended
    Job* first = nullptr;
    Job* last = nullptr;
    bool stopping = false;
    std::atomic<uint32_t> jobsQueued{0};  // read by waiting threads without `gate`
    int32_t sleeping = 0;                 // threads waiting on `wake`
    int32_t signalled = 0;                // of them, woken and not yet running
    int32_t wanted = 0;                   // sleeping threads work wants woken still
    int32_t references = 1;  // the pool's own while it is current, and each running job's
    std::vector<std::thread> threads;
};

// Constant-initialised and without destructors that run at unload: nothing here is set
// up in the module entry, and nothing is torn down under the loader lock.
Gate gate;
int32_t users = 0;
int32_t threadCount = 0;  // configured when users went from 0 to 1
// threadCount while users exist, 0 while none: read without the gate by every job, so
// that streams on one thread each never meet there.
std::atomic<int32_t> sharingThreads{0};
Pool* current = nullptr;

// Waits up to kAwakeWait, awake, for `done`; answers whether it came.
template <class Done>
bool awaitAwake(Done done)
{
    const auto until = std::chrono::steady_clock::now() + kAwakeWait;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (done()) return true;
            _mm_pause();
        }
        if (std::chrono::steady_clock::now() > until) return done();
    }
}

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

// How many sleeping threads the caller is to wake, at most `most`, of those work still
// wants: waking one takes some microseconds (ten under Wine, in the waker's time) and
// waking all at once hundreds, so each woken thread wakes the next two, and the wakes
// spread as a tree instead of a queue behind one thread. Call with `gate` held, and
// wake them with wakeSleepers after leaving it: the gate is not held up meanwhile.
int32_t takeWakes(Pool& pool, int32_t most = 2)
{
    const int32_t available = pool.sleeping - pool.signalled;
    int32_t count = std::min({most, pool.wanted, available});
    if (count < 0) count = 0;
    pool.wanted = available > count ? pool.wanted - count : 0;
    pool.signalled += count;
    return count;
}

// Call without `gate` held, while the pool cannot end (a job or a user holds it).
void wakeSleepers(Pool& pool, int32_t count)
{
    for (int32_t n = 0; n < count; ++n) pool.wake.wakeOne();
}

// Runs one slice without the gate; nothing it throws escapes.
void runSlice(Job& job, int32_t slice, std::exception_ptr& failure) noexcept
{
    try {
        phase::mark(phase::kSliceBegins, uint32_t(slice));
        job.slice(job.work, rowsOfSlice(job, slice));
        phase::mark(phase::kSliceEnds, uint32_t(slice));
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
    if (job.unfinished == 0) pool.finished.wakeAll();
}

void workerLoop(Pool* pool) noexcept
{
    Held lock(gate);
    for (;;) {
        if (pool->stopping) return;
        Job* job = pool->first;
        if (!job) {
            const uint32_t seen = pool->jobsQueued.load(std::memory_order_relaxed);
            lock.unlock();
            const bool queued =
                awaitAwake([&] { return pool->jobsQueued.load(std::memory_order_relaxed) != seen; });
            lock.lock();
            if (queued || pool->first || pool->stopping) continue;
            ++pool->sleeping;
            phase::mark(phase::kSleeps);
            pool->wake.wait(gate);
            phase::mark(phase::kWoken);
            --pool->sleeping;
            if (pool->signalled > 0) --pool->signalled;
            if (const int32_t waking = takeWakes(*pool)) {
                lock.unlock();
                wakeSleepers(*pool, waking);
                lock.lock();
            }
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
        Held lock(gate);
        pool->stopping = true;
        pool->wake.wakeAll();
    }
    for (std::thread& thread : pool->threads) thread.join();
    delete pool;
}

// A pool of `count` - 1 threads beside the caller's, or as many as could be started
// (none at all is a pool that is not used). Call with `gate` held.
Pool* startPool(int32_t count) noexcept
{
    Pool* pool = nullptr;
    try {
        pool = new Pool;
    } catch (...) {
        return nullptr;
    }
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
    Held lock(gate);
    if (users++ == 0) {
        threadCount = configuredThreads();
        sharingThreads.store(threadCount, std::memory_order_relaxed);
    }
}

WorkerPoolUser::~WorkerPoolUser()
{
    Pool* ending = nullptr;
    {
        Held lock(gate);
        if (--users == 0) sharingThreads.store(0, std::memory_order_relaxed);
        if (users == 0 && current) {
            if (release(current)) ending = current;
            current = nullptr;
        }
    }
    if (ending) destroy(ending);
}

int32_t workerPoolThreads()
{
    Held lock(gate);
    return users > 0 ? threadCount : configuredThreads();
}

int32_t workerPoolRunningThreads()
{
    Held lock(gate);
    return current ? static_cast<int32_t>(current->threads.size()) : 0;
}

void wakeWorkersAhead(int32_t height, int64_t rowCost)
{
    if (height <= 0 || sliceCount(height, rowCost, sharingThreads.load(std::memory_order_relaxed)) == 1) return;
    Held lock(gate);
    const int32_t slices = users > 0 ? sliceCount(height, rowCost, threadCount) : 1;
    if (slices == 1) return;
    if (!current) current = startPool(threadCount);  // threads start awake
    Pool* pool = current;
    if (!pool) return;
    pool->wanted = std::max(pool->wanted, slices - 1);
    // One: the caller has work of its own to do, and the thread it wakes wakes more.
    const int32_t waking = takeWakes(*pool, 1);
    if (waking == 0) return;
    ++pool->references;
    lock.unlock();
    wakeSleepers(*pool, waking);
    lock.lock();
    const bool last = release(pool);
    lock.unlock();
    if (last) destroy(pool);
}

namespace detail {

void runRowSlices(int32_t height, int64_t rowCost, SliceFunction slice, void* work)
{
    if (height <= 0) return;
    // One slice needs no pool: decided without the gate.
    if (sliceCount(height, rowCost, sharingThreads.load(std::memory_order_relaxed)) == 1) {
        slice(work, RowRange{0, height});
        return;
    }
    Held lock(gate);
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
    job.unfinished.store(slices);
    ++pool->references;
    if (pool->last) {
        pool->last->next = &job;
    } else {
        pool->first = &job;
    }
    pool->last = &job;
    pool->jobsQueued.fetch_add(1, std::memory_order_relaxed);
    phase::mark(phase::kJobQueued, uint32_t(slices));
    pool->wanted = std::max(pool->wanted, slices - 1);
    int32_t waking = takeWakes(*pool);
    // The caller works on its own job until no slice is left to claim, then waits for
    // the slices other threads are still running: the job completes even if no worker
    // ever gets to it.
    while (job.nextSlice < job.slices) {
        const int32_t mine = claimSlice(*pool, job);
        lock.unlock();
        wakeSleepers(*pool, waking);
        waking = 0;
        std::exception_ptr failure;
        runSlice(job, mine, failure);
        lock.lock();
        endSlice(*pool, job, failure);
    }
    phase::mark(phase::kCallerDone);
    if (job.unfinished.load() != 0) {
        lock.unlock();
        awaitAwake([&job] { return job.unfinished.load(std::memory_order_acquire) == 0; });
        // Relocked in any case: the thread that ended the last slice is done with the
        // job once it has left the gate.
        lock.lock();
        lock.waitFor(pool->finished, [&job] { return job.unfinished.load() == 0; });
    }
    phase::mark(phase::kJobDone);
    const bool last = release(pool);
    lock.unlock();
    if (last) destroy(pool);
    if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace detail

}  // namespace optifix
