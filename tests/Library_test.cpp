// The dispatcher in the real library, loaded and unloaded the way a host does it: it exists
// from load on, on the loading thread, and is gone after unload, with the library unmapped.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#if defined(_WIN32)
#include "WindowsApi_win32.h"
#else
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#endif

namespace {

#if defined(_WIN32)
std::wstring LibraryPath() {
    // Wine shows the build tree's Unix path on drive Z:.
    std::wstring path = L"Z:";
    for (const char* c = KESTRANE_LIBRARY_PATH; *c != 0; ++c) {
        path += *c == '/' ? L'\\' : wchar_t(*c);
    }
    return path;
}

// The dispatcher window of this process; other test programs running at the same time have
// windows of the same class on the same desktop.
HWND OwnSyncWindow() {
    HWND w = nullptr;
    while ((w = FindWindowExW(HWND_MESSAGE, w, L"KestraneSyncWindow", nullptr)) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId())
            return w;
    }
    return nullptr;
}

TEST(DispatchLoad, HiddenWindowLivesFromLoadToUnload) {
    const std::wstring path = LibraryPath();
    for (int round = 0; round < 3; ++round) {
        HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        ASSERT_NE(module, nullptr) << GetLastError();
        const HWND window = OwnSyncWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
        // Not a wake-up: the default procedure answers.
        EXPECT_EQ(SendMessageW(window, WM_USER + 5, 1, 2),
                  DefWindowProcW(window, WM_USER + 5, 1, 2));
        ASSERT_TRUE(FreeLibrary(module));
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(OwnSyncWindow(), nullptr);
        EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "library still mapped";
    }
}
#else
using Fn = int32_t (*)();

TEST(DispatchLoad, DescriptorLivesFromLoadToUnload) {
    for (int round = 0; round < 3; ++round) {
        void* library = dlopen(KESTRANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto dispatchFd = reinterpret_cast<Fn>(dlsym(library, "KestraneDispatchFd"));
        auto dispatch = reinterpret_cast<Fn>(dlsym(library, "KestraneDispatch"));
        ASSERT_NE(dispatchFd, nullptr);
        ASSERT_NE(dispatch, nullptr);
        const int fd = dispatchFd();
        ASSERT_GE(fd, 0);
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, O_NONBLOCK);
        EXPECT_EQ(dispatch(), 0);  // loading thread: the owner, nothing pending
        int elsewhere = 0;
        std::thread([&] { elsewhere = dispatch(); }).join();
        EXPECT_EQ(elsewhere, -1);

        ASSERT_EQ(dlclose(library), 0);
        // The unload really ran (and unmapped the library): the descriptor is closed.
        errno = 0;
        EXPECT_EQ(fcntl(fd, F_GETFD), -1);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(dlopen(KESTRANE_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "library still loaded";
    }
}
#endif

}  // namespace
