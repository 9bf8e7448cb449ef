// TLibraryGlobal: one object of the library that lives from its creation (first use, or an
// explicit Create at load) to an explicit Free at unload.
//
// Why not a static object or a smart pointer: at process exit the C runtime runs static
// destructors before the library's own unload, while workers may still be inside a call, and a
// library entry may run before any constructor of the library has. So the holder is
// constant-initialised (usable before any constructor runs) and has no destructor; what it
// holds is freed by the unload and by nothing else. The pointer is atomic so that any thread
// may look whether the object exists; creating and freeing are the owner thread's.
#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

namespace kestrane::rtl {

template <class T>
class TLibraryGlobal {
  public:
    constexpr TLibraryGlobal() noexcept = default;
    TLibraryGlobal(const TLibraryGlobal&) = delete;
    TLibraryGlobal& operator=(const TLibraryGlobal&) = delete;

    // The object, made from args when there is none yet.
    template <class... Args>
    T& Get(Args&&... args) {
        T* object = FObject.load();
        if (object == nullptr) {
            object = new T(std::forward<Args>(args)...);
            FObject.store(object);
        }
        return *object;
    }

    // The object, or null before it was made and after Free.
    T* Find() const noexcept { return FObject.load(); }

    // Takes ownership of object (null: none); frees one held before.
    void Reset(T* object = nullptr) noexcept { delete FObject.exchange(object); }

    // Frees the object; a later Get makes a new one.
    void Free() noexcept { Reset(); }

  private:
    std::atomic<T*> FObject{nullptr};
};

static_assert(std::is_trivially_destructible_v<TLibraryGlobal<int>>);

}  // namespace kestrane::rtl
