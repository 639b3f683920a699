// The global heap. Blocks never move, so a lock only counts; every live handle
// is kept in a table, so that a stale or foreign handle is refused instead of
// freed or written through. Handles of movable blocks are counted and never
// reused; a fixed block's handle is its address, as on the original system.
#include "win/GlobalMemory.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

#include "win/FaultInjection.h"

namespace {

struct Block {
    void* pData;
    size_t nBytes;
    bool bMoveable;
    unsigned nLocks;
};

struct Heap {
    std::mutex lock;
    std::unordered_map<HGLOBAL, Block> blocks;
    uintptr_t nNextHandle = 0x1000;
};

// Leaked on purpose: static objects of other libraries free their blocks
// after this file's statics would have gone.
Heap& TheHeap()
{
    static Heap& heap = *new Heap;
    return heap;
}

Block* FindLocked(HGLOBAL hMem)
{
    auto it = TheHeap().blocks.find(hMem);
    return it == TheHeap().blocks.end() ? nullptr : &it->second;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, size_t dwBytes)
{
    if (zoq::fault::ShouldFail("GlobalAlloc"))
        return NULL;
    size_t nAlloc = dwBytes == 0 ? 1 : dwBytes;
    void* pData = (uFlags & GMEM_ZEROINIT) ? std::calloc(1, nAlloc) : std::malloc(nAlloc);
    if (pData == nullptr)
        return NULL;
    bool bMoveable = (uFlags & GMEM_MOVEABLE) != 0;
    std::lock_guard<std::mutex> guard(TheHeap().lock);
    HGLOBAL hMem = pData;
    if (bMoveable)
        hMem = reinterpret_cast<HGLOBAL>(TheHeap().nNextHandle);
    try {
        TheHeap().blocks.emplace(hMem, Block{pData, dwBytes, bMoveable, 0});
    } catch (const std::bad_alloc&) {
        // No room to record the block: the allocation fails as a whole.
        std::free(pData);
        return NULL;
    }
    if (bMoveable)
        TheHeap().nNextHandle += 8;
    return hMem;
}

LPVOID GlobalLock(HGLOBAL hMem)
{
    if (zoq::fault::ShouldFail("GlobalLock"))
        return NULL;
    std::lock_guard<std::mutex> guard(TheHeap().lock);
    Block* pBlock = FindLocked(hMem);
    if (pBlock == nullptr)
        return NULL;
    if (pBlock->bMoveable)
        ++pBlock->nLocks;
    return pBlock->pData;
}

BOOL GlobalUnlock(HGLOBAL hMem)
{
    std::lock_guard<std::mutex> guard(TheHeap().lock);
    Block* pBlock = FindLocked(hMem);
    if (pBlock == nullptr || pBlock->nLocks == 0)
        return FALSE;
    return --pBlock->nLocks != 0;
}

// A locked block is freed as well, as on the original system.
HGLOBAL GlobalFree(HGLOBAL hMem)
{
    void* pData;
    {
        std::lock_guard<std::mutex> guard(TheHeap().lock);
        Block* pBlock = FindLocked(hMem);
        if (pBlock == nullptr)
            return hMem;
        pData = pBlock->pData;
        TheHeap().blocks.erase(hMem);
    }
    std::free(pData);
    return NULL;
}

size_t GlobalSize(HGLOBAL hMem)
{
    std::lock_guard<std::mutex> guard(TheHeap().lock);
    Block* pBlock = FindLocked(hMem);
    return pBlock == nullptr ? 0 : pBlock->nBytes;
}
