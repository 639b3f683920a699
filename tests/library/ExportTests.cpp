// What a calling program links against: the component library and the
// platform library export their interfaces (what their headers mark ZOQ_API,
// the typed extraction of a stored vector among it) and nothing more.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "afx/File.h"
#include "afx/ModuleState.h"
#include "support/TestSupport.h"
#include "vector/FloatVector.h"

namespace {

// The demangled names of the library's defined dynamic symbols; empty when
// nm cannot be run.
std::vector<std::string> ExportedNames(const std::string& strLibrary)
{
    const std::string strCommand = "nm -D --defined-only -C '" + strLibrary + "' 2>/dev/null";
    std::vector<std::string> names;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (pPipe == nullptr)
        return names;
    char szLine[4096];
    while (std::fgets(szLine, sizeof szLine, pPipe) != nullptr) {
        std::string strLine(szLine);
        if (!strLine.empty() && strLine.back() == '\n')
            strLine.pop_back();
        // "<address> <type> <name>"
        const size_t nType = strLine.find(' ');
        if (nType != std::string::npos && nType + 3 <= strLine.size())
            names.push_back(strLine.substr(nType + 3));
    }
    pclose(pPipe);
    return names;
}

bool StartsWith(const std::string& str, const char* pszPrefix)
{
    return str.rfind(pszPrefix, 0) == 0;
}

// A name the component library may export: the exported function, and the
// members, run-time records, virtual tables and archive operators of its
// classes. A sanitizer build adds markers of its own.
bool IsComponentInterface(const std::string& strName)
{
    for (const char* pszPrefix : {"ZOQAin_InitExtDll", "typeinfo for C", "typeinfo name for C", "vtable for C",
                                  "operator>>(CArchive&, C", "__odr_asan", "__asan", "__ubsan"}) {
        if (StartsWith(strName, pszPrefix))
            return true;
    }
    return strName.size() > 1 && strName[0] == 'C' && strName.find("::") != std::string::npos;
}

// Named in std or __gnu_cxx, also behind a return type ("void std::...") or
// as a run-time record ("typeinfo for std::..."); a parameter of a standard
// type does not count.
bool IsTemplateInstanceOfTheStandardLibrary(const std::string& strName)
{
    const std::string strHead = strName.substr(0, strName.find('('));
    for (const char* pszNamespace : {"std::", "__gnu_cxx::"}) {
        if (StartsWith(strHead, pszNamespace) || strHead.find(std::string(" ") + pszNamespace) != std::string::npos)
            return true;
    }
    return false;
}

TEST(LibraryExports, TheLibrariesExportTheirInterfacesOnly)
{
    const std::string strBinaryDir = ZOQ_BINARY_DIR;
    const std::vector<std::string> component = ExportedNames(strBinaryDir + "/libZOQAin32.so");
    const std::vector<std::string> platform = ExportedNames(strBinaryDir + "/libzoqplatform.so");
    if (component.empty() || platform.empty())
        GTEST_SKIP() << "nm is not available";

    bool bTypedExtraction = false;
    for (const std::string& strName : component) {
        EXPECT_TRUE(IsComponentInterface(strName)) << "libZOQAin32.so exports " << strName;
        bTypedExtraction = bTypedExtraction || StartsWith(strName, "operator>>(CArchive&, CFloatVector*&)");
    }
    EXPECT_TRUE(bTypedExtraction) << "a calling program extracts a stored vector with ar >> pVector";

    bool bPostMessage = false;
    for (const std::string& strName : platform) {
        EXPECT_FALSE(IsTemplateInstanceOfTheStandardLibrary(strName)) << "libzoqplatform.so exports " << strName;
        bPostMessage = bPostMessage || StartsWith(strName, "PostMessageA(");
    }
    EXPECT_TRUE(bPostMessage) << "the platform's services are exported";
}

// The typed operator that DECLARE_SERIAL declares is part of the library's
// interface: a calling program that uses it links and loads the vector.
TEST(LibraryExports, AStoredVectorIsExtractedThroughItsTypedOperator)
{
    // Found by name for this test only; this program never registers the
    // library itself.
    struct Registration {
        Registration() { AfxClassInit(RUNTIME_CLASS(CFloatVector)); }
        ~Registration()
        {
            *AfxGetModuleState() = saved;
            RUNTIME_CLASS(CFloatVector)->m_pNextClass = pSavedNext;
        }
        const AFX_MODULE_STATE saved = *AfxGetModuleState();
        CRuntimeClass* const pSavedNext = RUNTIME_CLASS(CFloatVector)->m_pNextClass;
    } registration;

    zoqtest::TempDir dir;
    const std::string strPath = dir.File("vector.bin");
    {
        CFloatVector stored;
        stored.SetSize(2, 5);
        stored.GetData()[0] = 1.5f;
        stored.GetData()[1] = -2.0f;
        CFile file(strPath.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        ar << &stored;
        ar.Close();
    }
    CFloatVector* pLoaded = nullptr;
    {
        CFile file(strPath.c_str(), CFile::modeRead);
        CArchive ar(&file, CArchive::load);
        ar >> pLoaded;
    }

    ASSERT_NE(pLoaded, nullptr);
    EXPECT_EQ(pLoaded->GetTag(), 5);
    ASSERT_EQ(pLoaded->GetSize(), 2);
    EXPECT_EQ(pLoaded->GetData()[0], 1.5f);
    EXPECT_EQ(pLoaded->GetData()[1], -2.0f);
    delete pLoaded;
}

}  // namespace
