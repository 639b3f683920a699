/*
 * Copies the built component library for load tests and turns the entry trace into text lines. A
 * recorder installs a process-wide sink while it lives. Each traced event becomes one line, and a
 * build event also captures the module state's class list at that moment. The two constant vectors
 * give the expected lines of a load and of an unload.
 */
#include "LibraryTestSupport.h"

#include <filesystem>
#include <stdexcept>

#include "afx/ModuleState.h"
#include "win/EntryTrace.h"

namespace zoqtest {

namespace {

EntryTraceRecorder* g_pRecorder = nullptr;

std::string ModuleClassNames()
{
    std::string names;
    for (CRuntimeClass* pClass = AfxGetModuleState()->m_pClassList; pClass != NULL; pClass = pClass->m_pNextClass)
        names += std::string(names.empty() ? "" : ",") + pClass->m_lpszClassName;
    return names;
}

}  // namespace

const std::vector<std::string> kLoadTrace = {
    "module state saved", "CFloatVector registered", "m_WaveAudio built",
    "m_WaveFile built",   "m_TimitFile built",       "extension module initialised",
};

const std::vector<std::string> kUnloadTrace = {
    "extension module terminated",
    "m_TimitFile destroyed",
    "m_WaveFile destroyed",
    "m_WaveAudio destroyed",
};

std::string BuiltLibraryPath()
{
    return std::string(ZOQ_BINARY_DIR) + "/libZOQAin32.so";
}

LibraryCopy::LibraryCopy() : m_path(m_dir.File("libZOQAin32-copy.so"))
{
    std::filesystem::copy_file(BuiltLibraryPath(), m_path);
}

EntryTraceRecorder::EntryTraceRecorder()
{
    // The sink is a plain function pointer without a context argument, so one global leads it to
    // its recorder and a second recorder is refused.
    if (g_pRecorder != nullptr)
        throw std::logic_error("one entry trace recorder at a time");
    // Set before the sink is installed, because Sink dereferences it unchecked.
    g_pRecorder = this;
    zoq::trace::g_pfnEntrySink.store(&Sink);
}

EntryTraceRecorder::~EntryTraceRecorder()
{
    zoq::trace::g_pfnEntrySink.store(nullptr);
    g_pRecorder = nullptr;
}

std::vector<std::string> EntryTraceRecorder::Take()
{
    std::vector<std::string> lines;
    // The swap empties m_lines, so the next call returns later events only; m_classesAtBuild is
    // kept.
    lines.swap(m_lines);
    return lines;
}

void EntryTraceRecorder::Sink(const char* pszSubject, const char* pszEvent)
{
    g_pRecorder->m_lines.push_back(std::string(pszSubject) + " " + pszEvent);
    if (std::string(pszEvent) == "built")
        g_pRecorder->m_classesAtBuild.push_back(std::string(pszSubject) + ": " + ModuleClassNames());
}

}  // namespace zoqtest

#if defined(__SANITIZE_ADDRESS__)
// This program links the library and loads fresh copies of it beside it; the
// copies' exported objects share their names with the linked library's, which
// the address sanitizer would take for two definitions of one object.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "detect_odr_violation=0";
}
#endif
