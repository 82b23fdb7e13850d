// CUiInvoker: the one way for worker threads to hand work to the
// user-interface thread. Work goes into a queue under one lock; one posted
// message to a message-only window drains the queue on the thread that
// created the invoker. Post returns at once; Send waits until the work has
// run (and runs it directly when called on the user-interface thread).
// Whatever the work refers to must outlive it: Send guarantees that for
// the caller's locals, Post leaves it to the caller.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace vexilor {

class CUiInvoker {
public:
    CUiInvoker() = default;
    CUiInvoker(const CUiInvoker&) = delete;
    CUiInvoker& operator=(const CUiInvoker&) = delete;
    // Work still queued is dropped; waiting senders are released.
    ~CUiInvoker();

    // On the user-interface thread, before any worker uses the invoker.
    bool Create();

    void Post(std::function<void()> work);
    // False when the work was dropped (the invoker went away first).
    bool Send(std::function<void()> work);

    // Runs the queued work now; the posted message calls this.
    void Drain();

private:
    struct Item {
        std::function<void()> Work;
        HANDLE Done = nullptr;  // set by Send: signalled after the work ran
        bool* Ran = nullptr;
    };
    void Enqueue(Item item);
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    std::mutex lock_;
    std::deque<Item> queue_;
    bool closed_ = false;
};

}  // namespace vexilor
