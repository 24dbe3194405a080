// The smaller pieces: the failure exception, the base interface's identifier, and
// critical sections (re-entrant, and a real lock between threads).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/platform.h"

#ifdef _WIN32
#include <comdef.h>  // _com_error
#endif

namespace {

TEST(ComError, CarriesTheResult)
{
    try {
        raiseComError(DISP_E_OVERFLOW);
        FAIL() << "no exception";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), DISP_E_OVERFLOW);
    }
    EXPECT_NO_THROW(checkComResult(S_FALSE));
    EXPECT_THROW(checkComResult(E_OUTOFMEMORY), _com_error);
}

TEST(InterfaceIds, IUnknownIsTheComBaseInterface)
{
    const IID expected = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    EXPECT_TRUE(IsEqualGUID(IID_IUnknown, expected));
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);

    // The holder enters again, as saveState does while it holds the object lock.
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);

    // Unsynchronised read-modify-write would lose increments.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                EnterCriticalSection(&section);
                const long seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
                LeaveCriticalSection(&section);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, 4 * 5000);
    DeleteCriticalSection(&section);
}

}  // namespace
