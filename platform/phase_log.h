// A timestamp log of the phases of a frame, for finding where the time goes on threads
// no profiler sees (the Windows files under Wine). Off unless the build defines
// OPTIFIX_PHASE_LOG=1 (a build folder of its own: cmake --preset win32 -B
// build/win32-phase -DCMAKE_CXX_FLAGS=-DOPTIFIX_PHASE_LOG=1); then, where the
// environment names a file in OPTIFIX_PHASE_LOG_FILE, every thread marks the points
// below with the processor's time-stamp counter into a buffer of its own, and a
// distortion filter's destructor appends them to the file in time order, one line
// "point thread argument ticks" each. A build without the definition keeps nothing of it.
#pragma once

#include <cstdint>

#if OPTIFIX_PHASE_LOG
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <x86intrin.h>
#endif

namespace optifix {
namespace phase {

// The points marked; the argument is the slice's index where one is named.
enum Point : uint16_t {
    kChangeBegins = 1,     // a distortion frame that computes its map, on the host's thread
    kMapMade = 2,          // the map object made (zoom search, columns grouped)
    kReserved = 3,         // the 16-byte form's memory reserved where the map may need it
    kScratchReady = 4,     // the slices' scratch readied
    kJobQueued = 5,        // a job of the pool queued (argument: its slices)
    kSliceBegins = 6,      // (argument: the slice)
    kSliceEnds = 7,        // (argument: the slice)
    kFillBegins = 8,       // a part of the map (argument: its first line)
    kFillEnds = 9,         // and its remap begins
    kRemapEnds = 11,
    kCallerDone = 12,      // no slice left to claim; the caller waits for the others
    kJobDone = 13,
    kPartsDone = 14,       // every part of the map computed and remapped
    kReleased = 15,        // the reservation given back where it is not kept
    kChangeEnds = 16,
    kWoken = 17,           // a pool thread woke
    kSleeps = 18,          // a pool thread goes to sleep
    kZoomFound = 20,       // (argument: zoom factors tested)
    kColumnsGrouped = 21,
    kSteadyBegins = 30,    // a distortion frame through its map
    kSteadyEnds = 31,
};

#if OPTIFIX_PHASE_LOG
struct Event {
    uint64_t ticks;
    uint16_t code;
    uint16_t thread;
    uint32_t argument;
};

// A buffer per thread, touched before use, so that marking shares no cache line and
// takes no page fault.
constexpr uint32_t kThreads = 24, kPerThread = 1u << 17;

struct Buffer {
    uint32_t count = 0;
    Event* events = nullptr;
};

struct Log {
    std::atomic<uint16_t> threads{0};
    Buffer buffers[kThreads];
    const char* file = nullptr;
    Log()
    {
        file = std::getenv("OPTIFIX_PHASE_LOG_FILE");
        if (!file) return;
        for (Buffer& b : buffers) {
            b.events = new Event[kPerThread];
            for (uint32_t n = 0; n < kPerThread; ++n) b.events[n] = Event{0, 0, 0, 0};
        }
    }
};

inline Log& log()
{
    static Log instance;
    return instance;
}

inline uint16_t threadIndex()
{
    static thread_local uint16_t index = uint16_t(log().threads.fetch_add(1));
    return index;
}

inline void mark(uint16_t code, uint32_t argument = 0)
{
    Log& l = log();
    if (!l.file) return;
    const uint16_t thread = threadIndex();
    if (thread >= kThreads) return;
    Buffer& b = l.buffers[thread];
    if (b.count >= kPerThread) return;
    b.events[b.count++] = Event{__rdtsc(), code, thread, argument};
}

// Appends the events to the file, in time order, and empties the log; call while
// nothing marks.
inline void flush()
{
    Log& l = log();
    if (!l.file) return;
    FILE* out = std::fopen(l.file, "a");
    uint32_t at[kThreads] = {};
    for (;;) {
        int next = -1;
        for (uint32_t t = 0; t < kThreads; ++t) {
            const Buffer& b = l.buffers[t];
            if (at[t] < b.count && (next < 0 || b.events[at[t]].ticks < l.buffers[next].events[at[next]].ticks))
                next = int(t);
        }
        if (next < 0) break;
        const Event& e = l.buffers[next].events[at[next]++];
        if (out)
            std::fprintf(out, "%u %u %u %llu\n", unsigned(e.code), unsigned(e.thread), unsigned(e.argument),
                         static_cast<unsigned long long>(e.ticks));
    }
    if (out) std::fclose(out);
    for (Buffer& b : l.buffers) b.count = 0;
}
#else
inline void mark(uint16_t, uint32_t = 0) {}
inline void flush() {}
#endif

}  // namespace phase
}  // namespace optifix
