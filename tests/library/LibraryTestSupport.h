// Helpers for the library's load tests: a fresh copy of the built library, so
// that each test loads it into the process anew even though this program links
// it directly, and a recorder of what the library's entry builds and destroys.
#pragma once

#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "win/WinTypes.h"

namespace zoqtest {

// The built component library, as this program links it.
std::string BuiltLibraryPath();

// A copy of the built library under a name of its own.
class LibraryCopy {
public:
    LibraryCopy();
    const std::string& Path() const { return m_path; }

private:
    TempDir m_dir;
    std::string m_path;
};

// Records the entries' trace as "subject event" lines while it lives.
class EntryTraceRecorder {
public:
    EntryTraceRecorder();
    ~EntryTraceRecorder();
    EntryTraceRecorder(const EntryTraceRecorder&) = delete;
    EntryTraceRecorder& operator=(const EntryTraceRecorder&) = delete;

    // The lines recorded since the last call.
    std::vector<std::string> Take();
    // The run-time classes in the module state's list when each object was built.
    const std::vector<std::string>& ClassesSeenAtBuild() const { return m_classesAtBuild; }

private:
    static void Sink(const char* pszSubject, const char* pszEvent);

    std::vector<std::string> m_lines;
    std::vector<std::string> m_classesAtBuild;
};

// What a successful load traces, and its unload.
extern const std::vector<std::string> kLoadTrace;
extern const std::vector<std::string> kUnloadTrace;

}  // namespace zoqtest
