// The process-wide worker pool: the rows of one frame's work (a remap, a gain pass, a
// table computation) shared out in horizontal slices over the calling thread and the
// pool's threads. Every stream of the process uses the same pool.
//
// Its threads exist only while a WorkerPoolUser does (each live filter object holds
// one): the first work that pays for threads starts them, never the module entry or a
// static constructor, and the destructor of the last user ends and joins them before
// it returns. So once the last filter object is released no thread of ours is left,
// and the file can be unloaded. Windows holds the loader lock in the module entry,
// where threads must not be started or joined; so the host must release its filter
// objects before it unloads the file (and not from its own module entry), as it must
// for every object whose code lives in the file.
//
// OPTIFIX_THREADS=N (1 ... 256) sets the number of threads that share a frame, the
// caller's included; 1 keeps all work on the calling thread. Unset or not a number in
// that range: the processors the process may run on. It is read when the first user
// of the pool appears after none.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "framework/frame_format.h"

namespace optifix {

// One holder of the pool; see above. Construction and destruction never throw.
class WorkerPoolUser {
public:
    WorkerPoolUser() noexcept;
    ~WorkerPoolUser();
    WorkerPoolUser(const WorkerPoolUser&) = delete;
    WorkerPoolUser& operator=(const WorkerPoolUser&) = delete;
};

// The number of threads that share a frame while a user exists (OPTIFIX_THREADS or the
// processors), or what it will be when the next first user appears.
int32_t workerPoolThreads();

// How many threads of the pool are running now (the calling threads not counted).
int32_t workerPoolRunningThreads();

// Work of `height` rows of `rowCost` (as forEachRowSlice takes them) is coming once the
// caller has done some serial work: the pool's sleeping threads that would share it
// are woken now, so that they wake while the caller works and wait awake for the
// slices (they sleep again if none come within a tenth of a millisecond).
void wakeWorkersAhead(int32_t height, int64_t rowCost);

namespace detail {
using SliceFunction = void (*)(void* work, RowRange rows);
void runRowSlices(int32_t height, int64_t rowCost, SliceFunction slice, void* work);
}  // namespace detail

// Calls work(rows) for slices of whole rows that together cover rows 0 ... height - 1
// once each, on this thread and the pool's, and returns when all have run. `rowCost`
// estimates one row's work in nanoseconds on one core: work too small to pay for the
// threads (and all work while no WorkerPoolUser exists, or with one thread) runs here,
// as one call with rows 0 ... height. The slices write disjoint rows, so their results
// do not depend on how many threads share them. A slice that throws stops the slices
// not yet started; once the others have ended, its exception is rethrown here. Nothing
// thrown leaves a worker thread. There are up to three slices a thread, so that the
// threads that start early or run fast take over the work of one that another process
// holds up.
template <class Work>
void forEachRowSlice(int32_t height, int64_t rowCost, Work&& work)
{
    using Callable = std::remove_reference_t<Work>;
    detail::runRowSlices(
        height, rowCost, [](void* callable, RowRange rows) { (*static_cast<Callable*>(callable))(rows); },
        const_cast<void*>(static_cast<const void*>(&work)));
}

// Working space for the slices of jobs that must not allocate once they run: one T for
// each thread that can run a job's slices at once (the threads that share a frame),
// made on the calling thread before the job, and lent to a slice for its duration.
template <class T>
class SliceScratch {
public:
    // make() gives each T. The count is read once: with no user of the pool it comes
    // from OPTIFIX_THREADS, which another thread may change between two readings.
    template <class Make>
    explicit SliceScratch(Make make)
        : count_(size_t(workerPoolThreads())), busy_(new std::atomic<bool>[count_])
    {
        items_.reserve(count_);
        for (size_t i = 0; i < count_; ++i) {
            items_.push_back(make());
            busy_[i] = false;
        }
    }

    // How many slices can hold an item at once.
    size_t size() const { return count_; }

    // Calls visit(T&) for every item, on the calling thread; not while slices hold them.
    template <class Visit>
    void forEach(Visit&& visit)
    {
        for (T& item : items_) visit(item);
    }

    // Calls work(T&) with a T no other slice holds.
    template <class Work>
    void lend(Work&& work)
    {
        for (;;) {
            for (size_t i = 0; i < count_; ++i) {
                if (busy_[i].exchange(true, std::memory_order_acquire)) continue;
                struct Giving {
                    std::atomic<bool>& busy;
                    ~Giving() { busy.store(false, std::memory_order_release); }
                } giving{busy_[i]};
                work(items_[i]);
                return;
            }
            std::this_thread::yield();  // not reached while the count of threads holds
        }
    }

private:
    size_t count_;
    std::unique_ptr<std::atomic<bool>[]> busy_;
    std::vector<T> items_;
};

}  // namespace optifix
