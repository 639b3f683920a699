// The library's own at-exit list: the destructions of its static objects,
// entered as each object is built and run newest first when the library
// leaves the process or refuses to load. Its entries live in the objects
// themselves, so entering one allocates nothing and cannot fail.
#pragma once

class CAtExitList {
public:
    struct Entry {
        void (*pfnRun)(Entry* pEntry);
        Entry* pNext;
    };

    constexpr CAtExitList() = default;
    CAtExitList(const CAtExitList&) = delete;
    CAtExitList& operator=(const CAtExitList&) = delete;

    void Add(Entry& entry);
    // Runs every entry, the last one entered first, and leaves the list empty.
    void RunAll();

private:
    Entry* m_pHead = nullptr;
};
