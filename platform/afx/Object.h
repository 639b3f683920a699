/// \file
/// The root of the class library: CObject, its run-time class records and the
/// macros that declare and implement them. Objects of CObject's classes come
/// from the class library's allocation (AfxAllocMemory), so a failed new throws
/// the memory exception instead of giving null. An object serves one thread at
/// a time. The class lists are read without a lock: libraries link their
/// classes in before other threads look classes up.
#pragma once

#include <cstddef>

#include "win/WinTypes.h"

class CObject;
class CArchive;
class CDumpContext;

/// Creation, look-up by name and the archive form of a class.
struct ZOQ_API CRuntimeClass {
    LPCSTR m_lpszClassName;  ///< the class's name, as archives store it
    int m_nObjectSize;  ///< sizeof an object of the class
    UINT m_wSchema;  ///< 0xFFFF for a class that is not serializable
    CObject*(PASCAL* m_pfnCreateObject)();  ///< makes a new object; NULL when not dynamically creatable
    CRuntimeClass* m_pBaseClass;  ///< the base class's record; NULL for CObject
    CRuntimeClass* m_pNextClass;  ///< link in a module's or library's class list

    /// A new object of the class, or NULL when it cannot be created dynamically.
    /// Throws CMemoryException* when memory runs out.
    CObject* CreateObject();
    /// TRUE when the class is pBaseClass or derives from it.
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;

    /// Writes the schema, the name's length and the name (16-bit fields); throws
    /// CArchiveException* (badClass) for a name too long, or as the archive's writes.
    void Store(CArchive& ar) const;
    /// Reads what Store wrote and finds the class by name; NULL if unknown.
    /// Throws CArchiveException* (endOfFile) for a short archive.
    static CRuntimeClass* PASCAL Load(CArchive& ar, UINT* pwSchemaNum);
    /// Searches the current module's classes, then every linked library's; NULL if unknown.
    static CRuntimeClass* PASCAL FromName(LPCSTR lpszClassName);
};

/// Diagnostic output; writes to standard error.
class ZOQ_API CDumpContext {
public:
    /// Writes the text ("(null)" for NULL).
    CDumpContext& operator<<(LPCSTR psz);
    /// Writes the number in decimal.
    CDumpContext& operator<<(int n);
};

/// The root of the class library's classes: run-time type, archive form,
/// diagnostics, and the class library's allocation. Not copyable.
class ZOQ_API CObject {
public:
    /// The object's run-time class record.
    virtual CRuntimeClass* GetRuntimeClass() const;
    /// Objects are destroyed through their CObject.
    virtual ~CObject() = 0;

    /// Allocates through AfxAllocMemory: throws CMemoryException* instead of giving NULL.
    void* PASCAL operator new(size_t nSize);
    /// Placement new: builds the object at p.
    void* PASCAL operator new(size_t, void* p) { return p; }
    /// Frees through AfxFreeMemory.
    void PASCAL operator delete(void* p);
    /// Placement delete: frees nothing.
    void PASCAL operator delete(void*, void*) {}

protected:
    /// Only derived classes make objects.
    CObject() = default;

public:
    CObject(const CObject&) = delete;  ///< Not copyable.
    CObject& operator=(const CObject&) = delete;  ///< Not copyable.

    /// TRUE when the class has a schema (IMPLEMENT_SERIAL).
    BOOL IsSerializable() const;
    /// TRUE when the object's class is pClass or derives from it.
    BOOL IsKindOf(const CRuntimeClass* pClass) const;

    /// Stores the object into or loads it from the archive; CObject's does nothing.
    virtual void Serialize(CArchive& ar);
    /// Checks the object in debugging builds; CObject's does nothing.
    virtual void AssertValid() const;
    /// Writes the class name and the address to dc.
    virtual void Dump(CDumpContext& dc) const;

    static CRuntimeClass classCObject;  ///< CObject's run-time class record.
};

/// The run-time class record of class_name.
#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

/// Declares a class's run-time class record and GetRuntimeClass; IMPLEMENT_DYNAMIC defines them.
#define DECLARE_DYNAMIC(class_name)         \
public:                                     \
    static CRuntimeClass class##class_name; \
    virtual CRuntimeClass* GetRuntimeClass() const override;

/// DECLARE_DYNAMIC and a CreateObject for creation by name; IMPLEMENT_DYNCREATE defines them.
#define DECLARE_DYNCREATE(class_name) \
    DECLARE_DYNAMIC(class_name)       \
    static CObject* PASCAL CreateObject();

// A class name stands where no parentheses may go: a type, a scope, a name.
// NOLINTBEGIN(bugprone-macro-parentheses)
/// DECLARE_DYNCREATE and the typed extraction from an archive (ar >> pObject);
/// IMPLEMENT_SERIAL defines them. The extraction is exported with its class: calling programs use it.
#define DECLARE_SERIAL(class_name) \
    DECLARE_DYNCREATE(class_name)  \
    friend ZOQ_API CArchive& operator>>(CArchive& ar, class_name*& pOb);

/// Defines the run-time class record and GetRuntimeClass; the IMPLEMENT_* macros use it.
#define ZOQ_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew)                         \
    CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class class_name),       wSchema, \
                                                   pfnNew,      RUNTIME_CLASS(base_class_name), NULL};   \
    CRuntimeClass* class_name::GetRuntimeClass() const                                                   \
    {                                                                                                    \
        return RUNTIME_CLASS(class_name);                                                                \
    }

/// Defines what DECLARE_DYNAMIC declared, with base_class_name as the base.
#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
    ZOQ_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, NULL)

/// Defines what DECLARE_DYNCREATE declared.
#define IMPLEMENT_DYNCREATE(class_name, base_class_name) \
    CObject* PASCAL class_name::CreateObject()           \
    {                                                    \
        return new class_name;                           \
    }                                                    \
    ZOQ_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

/// Defines what DECLARE_SERIAL declared, with schema number wSchema.
#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                                 \
    CObject* PASCAL class_name::CreateObject()                                                 \
    {                                                                                          \
        return new class_name;                                                                 \
    }                                                                                          \
    ZOQ_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, class_name::CreateObject) \
    CArchive& operator>>(CArchive& ar, class_name*& pOb)                                       \
    {                                                                                          \
        pOb = (class_name*)ar.ReadObject(RUNTIME_CLASS(class_name));                           \
        return ar;                                                                             \
    }
// NOLINTEND(bugprone-macro-parentheses)

/// Enters a run-time class into the current module state's class list when a
/// library's static objects are built.
struct ZOQ_API AFX_CLASSINIT {
    /// Calls AfxClassInit(pNewClass).
    explicit AFX_CLASSINIT(CRuntimeClass* pNewClass);
};
/// Enters pNewClass into the current module state's class list, once however
/// often it is called. While static objects are built, or on one thread.
ZOQ_API void PASCAL AfxClassInit(CRuntimeClass* pNewClass);
