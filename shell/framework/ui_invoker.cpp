/*
 * Runs queued callables on the thread that called Create, through a message-only window whose user
 * data points back at the invoker. Enqueue posts WM_UI_INVOKE only when the queue goes from empty
 * to non-empty, and the window procedure then calls Drain. Drain pops items one at a time under
 * the lock and runs each one outside it. Send attaches an event and a flag to its item and blocks
 * on the event. When the destructor or a refused Enqueue signals the event without setting the
 * flag, Send returns false.
 */
#include "shell/framework/ui_invoker.h"

#include <utility>

#include "shell/messages.h"

namespace vexilor {
namespace {
constexpr wchar_t kClassName[] = L"VexilorUiInvoker";
}

CUiInvoker::~CUiInvoker() {
    // Once closed_ is set, Enqueue refuses work, so nothing can arrive after the swap.
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
        dropped.swap(queue_);
    }
    for (Item& item : dropped) {
        // Ran stays false for these items, so each waiting Send returns false.
        if (item.Done != nullptr) SetEvent(item.Done);
    }
    if (window_ != nullptr) DestroyWindow(window_);
}

bool CUiInvoker::Create() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    if (!GetClassInfoExW(instance, kClassName, &info)) {
        info = WNDCLASSEXW{};
        info.cbSize = sizeof(info);
        info.lpfnWndProc = WindowProcedure;
        info.hInstance = instance;
        info.lpszClassName = kClassName;
        if (RegisterClassExW(&info) == 0) return false;
    }
    // HWND_MESSAGE makes a window that is never shown but still receives posted messages on this
    // thread.
    window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (window_ == nullptr) return false;
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Send compares against this to decide whether to run work directly.
    threadId_ = GetCurrentThreadId();
    return true;
}

void CUiInvoker::Post(std::function<void()> work) { Enqueue(Item{std::move(work)}); }

bool CUiInvoker::Send(std::function<void()> work) {
    if (GetCurrentThreadId() == threadId_) {
        Drain();  // keep the order of earlier posted work
        work();
        return true;
    }
    // The event is manual-reset and starts unsignalled. The local ran flag stays valid because
    // Send blocks until the event is set.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (done == nullptr) return false;
    bool ran = false;
    Enqueue(Item{std::move(work), done, &ran});
    WaitForSingleObject(done, INFINITE);
    CloseHandle(done);
    return ran;
}

void CUiInvoker::Enqueue(Item item) {
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Signalling the event here releases a Send whose work will never run.
        if (closed_ || window_ == nullptr) {
            if (item.Done != nullptr) SetEvent(item.Done);
            return;
        }
        // With two items already queued, a third finds the queue non-empty and posts nothing,
        // because the pending message drains all three.
        first = queue_.empty();
        queue_.push_back(std::move(item));
    }
    // One message drains everything queued until it is handled.
    if (first) PostMessageW(window_, WM_UI_INVOKE, 0, 0);
}

void CUiInvoker::Drain() {
    for (;;) {
        Item item;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (queue_.empty()) return;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        // The work runs without the lock held, so it may queue more work, and this loop picks that
        // up.
        item.Work();
        // Ran is set before Done, so the woken Send reads true.
        if (item.Ran != nullptr) *item.Ran = true;
        if (item.Done != nullptr) SetEvent(item.Done);
    }
}

LRESULT CALLBACK CUiInvoker::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_UI_INVOKE) {
        auto* self = reinterpret_cast<CUiInvoker*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // A message that arrives before Create stored the pointer does nothing.
        if (self != nullptr) self->Drain();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace vexilor
