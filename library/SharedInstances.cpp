// The three process-wide objects that every component uses, and the registrar
// of the run-time class of the vectors they deliver. The library's entry builds
// them, in this order, each completely before the next.
#include "library/SharedInstances.h"

#include "library/LibraryStartup.h"
#include "library/StaticObject.h"
#include "win/EntryTrace.h"
#include "vector/FloatVector.h"

namespace {

// Building it enters CFloatVector's run-time class into the list that is being
// gathered for this library. It owns nothing, so it has no destruction to enter.
union ClassRegistrar {
    constexpr ClassRegistrar() : m_unused() {}
    char m_unused;
    AFX_CLASSINIT m_classInit;
};

ClassRegistrar g_floatVectorRegistrar;
CStaticObject<CWaveAudioIO> g_waveAudio("m_WaveAudio");
CStaticObject<CWaveFile> g_waveFile("m_WaveFile");
CStaticObject<CTimitFile> g_timitFile("m_TimitFile");

}  // namespace

CWaveAudioIO& m_WaveAudio = g_waveAudio.Object();
CWaveFile& m_WaveFile = g_waveFile.Object();
CTimitFile& m_TimitFile = g_timitFile.Object();

void BuildStaticObjects(CAtExitList& atExit)
{
    ::new (static_cast<void*>(&g_floatVectorRegistrar.m_classInit)) AFX_CLASSINIT(RUNTIME_CLASS(CFloatVector));
    zoq::trace::EntryEvent("CFloatVector", "registered");
    g_waveAudio.Build(atExit);
    g_waveFile.Build(atExit);
    g_timitFile.Build(atExit);
}
