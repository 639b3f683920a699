// The component as the Python package drives it, with one addition: the type
// of the file that the last query or start detected, so that info() can name
// it the way the component decided it, and the block size Open fixed.
#pragma once

#include "component/ZOQAudioInput.h"

class CPythonInput : public CZOQAudioInput {
public:
    // FILETYPE_WAVE, FILETYPE_TIMIT, or 0 before any file was detected.
    int DetectedFileType() const { return m_nFileType; }
    // Samples in a block of the open component; 0 while it is not open.
    int BlockSamples() const { return m_bOpen ? m_DataVector.GetSize() : 0; }
};
