// The framework layer's pieces that work without windows of a resource:
// the hand-over of work to the user-interface thread, the settings store
// and the wait cursor.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/framework/settings_store.h"
#include "shell/framework/ui_invoker.h"
#include "shell/framework/wait_cursor.h"

namespace vexilor {
namespace {

// Handles this thread's messages until `done` holds.
void PumpUntil(const std::atomic<bool>& done) {
    // The 20-second deadline keeps a test from hanging if the awaited work never runs;
    // MsgWaitForMultipleObjects with no handles sleeps up to 20 ms but wakes early when messages
    // arrive.
    const ULONGLONG deadline = GetTickCount64() + 20000;
    while (!done && GetTickCount64() < deadline) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

TEST(UiInvokerTest, SendRunsTheWorkOnTheUserInterfaceThreadBeforeReturning) {
    CUiInvoker invoker;
    ASSERT_TRUE(invoker.Create());
    const DWORD uiThread = GetCurrentThreadId();
    DWORD ranOn = 0;
    bool sent = false;
    bool valueSeenAfterSend = false;
    std::atomic<bool> done{false};
    int value = 0;
    std::thread worker([&] {
        // Send is called from a worker thread, so the work can only run once the main thread pumps
        // messages in PumpUntil; valueSeenAfterSend checks that Send returns after the work has
        // run.
        sent = invoker.Send([&] {
            ranOn = GetCurrentThreadId();
            value = 42;
        });
        valueSeenAfterSend = value == 42;
        done = true;
    });
    PumpUntil(done);
    worker.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(ranOn, uiThread);
    EXPECT_TRUE(valueSeenAfterSend);
}

TEST(UiInvokerTest, PostedWorkRunsInOrderOnTheUserInterfaceThread) {
    CUiInvoker invoker;
    ASSERT_TRUE(invoker.Create());
    const DWORD uiThread = GetCurrentThreadId();
    std::vector<int> order;
    std::vector<DWORD> threads;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            invoker.Post([&, i] {
                order.push_back(i);
                threads.push_back(GetCurrentThreadId());
            });
        }
        // The final Send's work is expected at index 100, after all 100 posted items, and only
        // after it returns is done set.
        invoker.Send([&] { order.push_back(100); });
        done = true;
    });
    PumpUntil(done);
    worker.join();
    ASSERT_EQ(order.size(), 101u);
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    for (DWORD thread : threads) EXPECT_EQ(thread, uiThread);
}

TEST(UiInvokerTest, SendOnTheUserInterfaceThreadRunsAtOnceAfterEarlierPosts) {
    CUiInvoker invoker;
    ASSERT_TRUE(invoker.Create());
    std::vector<int> order;
    invoker.Post([&] { order.push_back(1); });
    // Called on the thread that created the invoker, Send is expected to run its work before
    // returning, yet only after the item posted earlier, giving {1, 2}.
    EXPECT_TRUE(invoker.Send([&] { order.push_back(2); }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(UiInvokerTest, WorkAfterTheInvokerIsGoneIsDropped) {
    std::vector<int> order;
    {
        CUiInvoker invoker;
        ASSERT_TRUE(invoker.Create());
        invoker.Post([&] { order.push_back(1); });
    }
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    EXPECT_TRUE(order.empty());
}

class SettingsStoreTest : public ::testing::Test {
protected:
    // Deleting the test tree after each test lets the next one start with no stored values, so the
    // first read returns the default.
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Vexilor Test Store"); }
};

TEST_F(SettingsStoreTest, WritesUnderStoreProfileAndSection) {
    const CSettingsStore store(L"Vexilor Test Store", L"Vexilor");
    // With no value stored, ReadInt returns the supplied default 217.
    EXPECT_EQ(store.ReadInt(L"Workspace", L"ApplicationLook", 217), 217u);
    ASSERT_TRUE(store.WriteInt(L"Workspace", L"ApplicationLook", 212));
    DWORD value = 0;
    DWORD length = sizeof(value);
    // The raw registry read checks the layout: store name under Software, then profile, then
    // section as nested subkeys.
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Vexilor Test Store\\Vexilor\\Workspace", L"ApplicationLook",
                           RRF_RT_REG_DWORD, nullptr, &value, &length),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 212u);
    EXPECT_EQ(store.ReadInt(L"Workspace", L"ApplicationLook", 217), 212u);
}

TEST_F(SettingsStoreTest, ValueOfAnotherTypeReadsAsTheDefault) {
    const CSettingsStore store(L"Vexilor Test Store", L"Vexilor");
    const wchar_t text[] = L"216";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Vexilor Test Store\\Vexilor\\Workspace",
                              L"ApplicationLook", REG_SZ, text, sizeof(text)),
              ERROR_SUCCESS);
    // A REG_SZ value under the same name reads as the default, not as its text parsed to 216.
    EXPECT_EQ(store.ReadInt(L"Workspace", L"ApplicationLook", 217), 217u);
}

TEST_F(SettingsStoreTest, UnnamedStoreNeitherReadsNorWrites) {
    // Default-constructed, the store has no name; writes report failure and reads give the
    // default.
    const CSettingsStore store;
    EXPECT_FALSE(store.WriteInt(L"Workspace", L"ApplicationLook", 212));
    EXPECT_EQ(store.ReadInt(L"Workspace", L"ApplicationLook", 217), 217u);
}

TEST(WaitCursorTest, ShowsWhileAnyGuardLives) {
    EXPECT_FALSE(CWaitCursor::IsShown());
    {
        CWaitCursor outer;
        EXPECT_TRUE(CWaitCursor::IsShown());
        {
            CWaitCursor inner;
            // With nested guards the cursor stays shown until the outer one is destroyed, so
            // showing tracks whether any guard is alive, not just the newest.
            EXPECT_TRUE(CWaitCursor::IsShown());
        }
        EXPECT_TRUE(CWaitCursor::IsShown());
    }
    EXPECT_FALSE(CWaitCursor::IsShown());
}

}  // namespace
}  // namespace vexilor
