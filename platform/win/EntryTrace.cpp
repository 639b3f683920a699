/*
 * Defines the shared listener pointer; while it is null, EntryEvent calls nothing.
 */
#include "win/EntryTrace.h"

namespace zoq::trace {

std::atomic<EntrySink> g_pfnEntrySink{nullptr};

}  // namespace zoq::trace
