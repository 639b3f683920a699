// The component as zoqain uses it, with one addition: the type of the file
// that the last query or start detected, so that the program names it the
// way the component decided it.
#pragma once

#include "component/ZOQAudioInput.h"

class CZoqainInput : public CZOQAudioInput {
public:
    // FILETYPE_WAVE, FILETYPE_TIMIT, or 0 before any file was detected.
    int DetectedFileType() const;
    static const char* FileTypeName(int nFileType);
};
