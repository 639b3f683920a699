// The window table inside the platform: each window's record and the look-up
// of a handle, shared by the window, message and timer services. Not
// installed with the public headers.
//
// Records live in slots that are never freed and go to new windows; a handle
// carries its slot's number and the count of every window made, so that no
// two windows ever share one. A look-up takes no lock: it reads one slot and
// checks that the record still holds the handle. The atomic fields are
// written before the handle is published; the others are guarded by the
// table's mutex (WindowTable.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win/WindowSystem.h"

namespace zoq::win {

struct ThreadQueue;

struct Window {
    std::atomic<uintptr_t> handle{0};  // the live window's handle, 0 for a free slot
    std::atomic<WNDPROC> pfnProc{nullptr};
    std::atomic<DWORD> dwThreadId{0};
    std::atomic<ThreadQueue*> queue{nullptr};
    std::atomic<void*> pObject{nullptr};  // the class library's object
    // Guarded by the table's mutex.
    HWND hParent = NULL;
    std::vector<HWND> children;
    std::string text;
    LONG_PTR style = 0;
    LONG_PTR exStyle = 0;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    bool bDestroying = false;

    HWND Handle() const { return reinterpret_cast<HWND>(handle.load(std::memory_order_acquire)); }
};

// A handle's low two bits stay clear; the slot's number sits above them.
constexpr unsigned kSlotBits = 20;
constexpr uintptr_t kSlotMask = (uintptr_t(1) << kSlotBits) - 1;
constexpr size_t kChunkSlots = 256;
constexpr size_t kMaxChunks = (size_t(1) << kSlotBits) / kChunkSlots;

// The slots, kChunkSlots records a chunk, each chunk made when the windows
// first need it.
extern std::atomic<Window*> g_windowChunks[kMaxChunks];

inline uintptr_t HandleKey(HWND hWnd)
{
    return reinterpret_cast<uintptr_t>(hWnd);
}

inline Window* SlotOf(uintptr_t nKey)
{
    uintptr_t nSlot = (nKey >> 2) & kSlotMask;
    Window* pChunk = g_windowChunks[nSlot / kChunkSlots].load(std::memory_order_acquire);
    return pChunk == nullptr ? nullptr : &pChunk[nSlot % kChunkSlots];
}

inline bool StillNames(const Window& window, HWND hWnd)
{
    return window.handle.load(std::memory_order_acquire) == HandleKey(hWnd);
}

// The live window's record, or NULL. What the caller reads of it beyond the
// atomic fields needs the table's mutex; a record read from another thread
// than the owner's may go to a new window at any time, so the caller checks
// StillNames where that matters.
inline Window* LiveWindow(HWND hWnd)
{
    uintptr_t nKey = HandleKey(hWnd);
    if (nKey == 0 || (nKey & 3) != 0)
        return nullptr;
    Window* pWindow = SlotOf(nKey);
    return pWindow != nullptr && StillNames(*pWindow, hWnd) ? pWindow : nullptr;
}

// A live window of the calling thread: one that no other thread can destroy
// while the caller uses it.
inline Window* OwnWindow(HWND hWnd)
{
    Window* pWindow = LiveWindow(hWnd);
    if (pWindow == nullptr || pWindow->dwThreadId.load(std::memory_order_relaxed) != GetCurrentThreadId())
        return nullptr;
    return pWindow;
}

// The table's lock, held across a fork() so that the child finds it free.
void LockTableForFork();
void UnlockTableForFork();

}  // namespace zoq::win
