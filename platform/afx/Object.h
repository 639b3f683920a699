// The root of the class library: CObject, its run-time class records and the
// macros that declare and implement them. Objects of CObject's classes come
// from the class library's allocation (AfxAllocMemory), so a failed new throws
// the memory exception instead of giving null.
#pragma once

#include <cstddef>

#include "win/WinTypes.h"

class CObject;
class CArchive;
class CDumpContext;

// Creation, look-up by name and the archive form of a class.
struct ZOQ_API CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;  // 0xFFFF for a class that is not serializable
    CObject*(PASCAL* m_pfnCreateObject)();
    CRuntimeClass* m_pBaseClass;
    CRuntimeClass* m_pNextClass;  // link in a module's or library's class list

    // A new object of the class, or NULL when it cannot be created dynamically.
    CObject* CreateObject();
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;

    // Writes the schema, the name's length and the name (16-bit fields).
    void Store(CArchive& ar) const;
    // Reads what Store wrote and finds the class by name; NULL if unknown.
    static CRuntimeClass* PASCAL Load(CArchive& ar, UINT* pwSchemaNum);
    // Searches the current module's classes, then every linked library's.
    static CRuntimeClass* PASCAL FromName(LPCSTR lpszClassName);
};

// Diagnostic output; writes to standard error.
class ZOQ_API CDumpContext {
public:
    CDumpContext& operator<<(LPCSTR psz);
    CDumpContext& operator<<(int n);
};

class ZOQ_API CObject {
public:
    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = 0;

    void* PASCAL operator new(size_t nSize);
    void* PASCAL operator new(size_t, void* p) { return p; }
    void PASCAL operator delete(void* p);
    void PASCAL operator delete(void*, void*) {}

protected:
    CObject() = default;

public:
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    BOOL IsSerializable() const;
    BOOL IsKindOf(const CRuntimeClass* pClass) const;

    virtual void Serialize(CArchive& ar);
    virtual void AssertValid() const;
    virtual void Dump(CDumpContext& dc) const;

    static CRuntimeClass classCObject;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                  \
public:                                              \
    static CRuntimeClass class##class_name;          \
    virtual CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
    DECLARE_DYNAMIC(class_name)       \
    static CObject* PASCAL CreateObject();

// The typed extraction is exported with its class: calling programs use it.
#define DECLARE_SERIAL(class_name)    \
    DECLARE_DYNCREATE(class_name)     \
    friend ZOQ_API CArchive& operator>>(CArchive& ar, class_name*& pOb);

#define ZOQ_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew)                              \
    CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class class_name), wSchema, pfnNew, \
                                                   RUNTIME_CLASS(base_class_name), NULL};                  \
    CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
    ZOQ_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, NULL)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                  \
    CObject* PASCAL class_name::CreateObject() { return new class_name; } \
    ZOQ_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                                     \
    CObject* PASCAL class_name::CreateObject() { return new class_name; }                          \
    ZOQ_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, class_name::CreateObject)     \
    CArchive& operator>>(CArchive& ar, class_name*& pOb)                                           \
    {                                                                                              \
        pOb = (class_name*)ar.ReadObject(RUNTIME_CLASS(class_name));                               \
        return ar;                                                                                 \
    }

// Enters a run-time class into the current module state's class list when a
// library's static objects are built.
struct ZOQ_API AFX_CLASSINIT {
    explicit AFX_CLASSINIT(CRuntimeClass* pNewClass);
};
ZOQ_API void PASCAL AfxClassInit(CRuntimeClass* pNewClass);
