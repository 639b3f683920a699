// The three process-wide objects that every component uses.
#pragma once

#include "device/WaveAudioIO.h"
#include "files/TimitFile.h"
#include "files/WaveFile.h"

extern CWaveAudioIO& m_WaveAudio;
extern CWaveFile& m_WaveFile;
extern CTimitFile& m_TimitFile;
