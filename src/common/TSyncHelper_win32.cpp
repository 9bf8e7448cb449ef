#include "WindowsApi_win32.h"

#include <system_error>

#include "common/TSyncHelper.h"
#include "rtl/Thread.h"

namespace kestrane {

namespace {

const wchar_t ClassName[] = L"KestraneSyncWindow";

// Our window procedure: finds the dispatcher that created the window and hands it the message.
LRESULT CALLBACK SyncWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* helper = reinterpret_cast<TSyncHelper*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (helper == nullptr || helper->Window() != window) {
        // Messages that arrive before CreateWindowEx has returned, or after we let go.
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return static_cast<LRESULT>(helper->WndProc(message, wParam, lParam));
}

HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(reinterpret_cast<const void*>(&SyncWindowProc)), &module);
    return module;
}

}  // namespace

TSyncHelper::TSyncHelper() {
    const HINSTANCE module = ThisModule();
    WNDCLASSW wc{};
    wc.lpfnWndProc = &SyncWindowProc;
    wc.hInstance = module;
    wc.lpszClassName = ClassName;
    if (RegisterClassW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw std::system_error(int(GetLastError()), std::system_category(), "RegisterClass");
    }
    // Message-only: never shown, not enumerated, no broadcasts; it lives on this thread, so
    // its messages are dispatched by this thread's loop, whoever's loop that is.
    const HWND window =
        CreateWindowExW(0, ClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, this);
    if (window == nullptr) {
        const DWORD error = GetLastError();
        UnregisterClassW(ClassName, module);
        throw std::system_error(int(error), std::system_category(), "CreateWindowEx");
    }
    FNative = reinterpret_cast<intptr_t>(window);
    rtl::SetWakeMainThread(this, &TSyncHelper::WakeMain);
    rtl::AttachOwnerThread();
}

TSyncHelper::~TSyncHelper() {
    // Released first so that no worker waits on a loop that will never be woken again.
    rtl::ReleaseAllSynchronize();
    rtl::ClearWakeMainThread();
    const HWND window = static_cast<HWND>(Window());
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    UnregisterClassW(ClassName, ThisModule());
}

void TSyncHelper::WakeMain(void* self) {
    // One message per request; a drain serves them all and later messages find nothing.
    PostMessageW(static_cast<HWND>(static_cast<TSyncHelper*>(self)->Window()), WakeMessage, 0, 0);
}

void* TSyncHelper::Window() const {
    return reinterpret_cast<void*>(FNative);
}

intptr_t TSyncHelper::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == WakeMessage) {
        rtl::CheckSynchronize(0);
        return 0;
    }
    return static_cast<intptr_t>(DefWindowProcW(static_cast<HWND>(Window()), message,
                                                static_cast<WPARAM>(wParam),
                                                static_cast<LPARAM>(lParam)));
}

}  // namespace kestrane
