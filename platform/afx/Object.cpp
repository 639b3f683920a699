/*
 * Gives each class a static record and builds type tests, creation, archive look-up and dumps on
 * it. Records are linked twice: m_pBaseClass leads up to CObject for derivation tests, and
 * m_pNextClass chains the records of one module or library for look-up by name. A record must be
 * registered before FromName, and through it Load, can find it. Type tests compare record
 * addresses; archives carry the name instead.
 */
#include "afx/Object.h"

#include <cstdio>
#include <cstring>

#include "afx/Archive.h"
#include "afx/ArchiveException.h"
#include "afx/Memory.h"
#include "afx/ModuleState.h"

// CObject

CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, NULL, NULL, NULL};

CRuntimeClass* CObject::GetRuntimeClass() const
{
    return &CObject::classCObject;
}

CObject::~CObject() = default;

void* CObject::operator new(size_t nSize)
{
    return AfxAllocMemory(nSize);
}

void CObject::operator delete(void* p)
{
    AfxFreeMemory(p);
}

// The virtual GetRuntimeClass gives the record of the most derived class that declares one, so a
// class made with IMPLEMENT_DYNAMIC is not serializable even when its base is.
BOOL CObject::IsSerializable() const
{
    return GetRuntimeClass()->m_wSchema != 0xFFFF;
}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const
{
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}

void CObject::Serialize(CArchive&) {}

void CObject::AssertValid() const {}

void CObject::Dump(CDumpContext& dc) const
{
    dc << "a " << GetRuntimeClass()->m_lpszClassName << " at ";
    char szAddress[32];
    std::snprintf(szAddress, sizeof szAddress, "%p", static_cast<const void*>(this));
    dc << szAddress << "\n";
}

// CRuntimeClass

CObject* CRuntimeClass::CreateObject()
{
    if (m_pfnCreateObject == NULL)
        return NULL;
    return (*m_pfnCreateObject)();
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const
{
    // The walk starts at the class itself, so a class counts as derived from itself. A NULL
    // argument gives FALSE, because the loop ends before NULL is compared.
    for (const CRuntimeClass* pClass = this; pClass != NULL; pClass = pClass->m_pBaseClass) {
        if (pClass == pBaseClass)
            return TRUE;
    }
    return FALSE;
}

void CRuntimeClass::Store(CArchive& ar) const
{
    const size_t nLength = std::strlen(m_lpszClassName);
    if (nLength > 0xFFFF)
        AfxThrowArchiveException(CArchiveException::badClass);
    // Load reads the fields in this order. The name goes out without a terminator, so the length
    // alone marks its end.
    ar << (WORD)m_wSchema << (WORD)nLength;
    ar.Write(m_lpszClassName, (UINT)nLength);
}

CRuntimeClass* CRuntimeClass::Load(CArchive& ar, UINT* pwSchemaNum)
{
    WORD wSchema = 0;
    WORD wLength = 0;
    ar >> wSchema >> wLength;
    CString strName;
    LPSTR pszName = strName.GetBufferSetLength(wLength);
    if (ar.Read(pszName, wLength) != wLength)
        AfxThrowArchiveException(CArchiveException::endOfFile);
    // Handed out before the look-up, so the caller has the schema even when the result is NULL.
    if (pwSchemaNum != NULL)
        *pwSchemaNum = wSchema;
    // A name with a NUL inside names no class, however it begins.
    if (std::memchr(pszName, '\0', wLength) != NULL)
        return NULL;
    return FromName(pszName);
}

namespace {

CRuntimeClass* FindInList(CRuntimeClass* pList, LPCSTR lpszClassName)
{
    for (CRuntimeClass* pClass = pList; pClass != NULL; pClass = pClass->m_pNextClass) {
        if (std::strcmp(pClass->m_lpszClassName, lpszClassName) == 0)
            return pClass;
    }
    return NULL;
}

}  // namespace

CRuntimeClass* CRuntimeClass::FromName(LPCSTR lpszClassName)
{
    if (lpszClassName == NULL)
        return NULL;
    AFX_MODULE_STATE* pState = AfxGetModuleState();
    // The module's own list comes first, so its class wins over a library's class of the same
    // name.
    if (CRuntimeClass* pClass = FindInList(pState->m_pClassList, lpszClassName))
        return pClass;
    for (CDynLinkLibrary* pDLL = pState->m_pLibraryList; pDLL != NULL; pDLL = pDLL->m_pNextDLL) {
        if (CRuntimeClass* pClass = FindInList(pDLL->m_pClassList, lpszClassName))
            return pClass;
    }
    return NULL;
}

// CDumpContext

CDumpContext& CDumpContext::operator<<(LPCSTR psz)
{
    std::fputs(psz != NULL ? psz : "(null)", stderr);
    return *this;
}

CDumpContext& CDumpContext::operator<<(int n)
{
    std::fprintf(stderr, "%d", n);
    return *this;
}

// Registration

void AfxClassInit(CRuntimeClass* pNewClass)
{
    AFX_MODULE_STATE* pState = AfxGetModuleState();
    // Entering a record twice would close its list into a ring.
    for (CRuntimeClass* pClass = pState->m_pClassList; pClass != NULL; pClass = pClass->m_pNextClass) {
        if (pClass == pNewClass)
            return;
    }
    // The new record goes to the head: entering C into the list B, A gives C, B, A. Of two records
    // with one name, the later is found first.
    pNewClass->m_pNextClass = pState->m_pClassList;
    pState->m_pClassList = pNewClass;
}

AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* pNewClass)
{
    AfxClassInit(pNewClass);
}
