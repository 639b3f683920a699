// An object of static storage duration that the library's entry builds
// itself, so that the entry, not the order of static constructors, decides
// when it exists. The holder is constant-initialised and holds no object
// until Build; Build enters the object's destruction into an at-exit list.
// Both are traced under the object's name.
#pragma once

#include <new>
#include <utility>

#include "library/AtExitList.h"
#include "win/EntryTrace.h"

template <class T>
class CStaticObject : private CAtExitList::Entry {
public:
    constexpr explicit CStaticObject(const char* pszName)
        : CAtExitList::Entry{&Destroy, nullptr}, m_pszName(pszName), m_storage()
    {
    }
    ~CStaticObject() {}
    CStaticObject(const CStaticObject&) = delete;
    CStaticObject& operator=(const CStaticObject&) = delete;

    // The place of the object, also before it is built and after it is gone.
    constexpr T& Object() { return m_storage.m_object; }

    template <class... Args>
    T& Build(CAtExitList& atExit, Args&&... args)
    {
        T* pObject = ::new (static_cast<void*>(&m_storage.m_object)) T(std::forward<Args>(args)...);
        atExit.Add(*this);
        zoq::trace::EntryEvent(m_pszName, "built");
        return *pObject;
    }

private:
    static void Destroy(CAtExitList::Entry* pEntry)
    {
        auto* pSelf = static_cast<CStaticObject*>(pEntry);
        pSelf->m_storage.m_object.~T();
        zoq::trace::EntryEvent(pSelf->m_pszName, "destroyed");
    }

    const char* m_pszName;

    union Storage {
        constexpr Storage() : m_unused() {}
        ~Storage() {}
        char m_unused;
        T m_object;
    } m_storage;
};
