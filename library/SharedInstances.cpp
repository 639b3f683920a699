// The three process-wide objects that every component uses.
#include "library/SharedInstances.h"

namespace {
CWaveAudioIO g_waveAudio;
CWaveFile g_waveFile;
CTimitFile g_timitFile;
}  // namespace

CWaveAudioIO& m_WaveAudio = g_waveAudio;
CWaveFile& m_WaveFile = g_waveFile;
CTimitFile& m_TimitFile = g_timitFile;
