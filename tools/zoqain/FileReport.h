// What zoqain makes of a file's facts: the encoding's name, the duration of
// its frames, whether the component would read it as it is meant (mono
// 16-bit little-endian PCM, a SPHERE header in TIMIT's order), and whether
// it holds less, or more, than the component will read.
#pragma once

#include <cstdint>
#include <string>

#include "files/FileFacts.h"

class CFileReport {
public:
    explicit CFileReport(const ZOQFILEFACTS& facts);

    const ZOQFILEFACTS& Facts() const { return m_facts; }
    // "16-bit PCM", "IMA ADPCM", "u-law", ...
    std::string Encoding() const;
    // Why the component would read the file wrongly, or "".
    std::string Refusal() const;
    // The sample bytes the component reads: the header's length, cut to what
    // the file holds and to what the component can count.
    uint64_t ReadableBytes() const;
    // The duration of the frames the file holds.
    double Seconds() const;
    // A file that holds less than its header says, or more than the
    // component can count; "" otherwise.
    // How the TIMIT reader reads a SPHERE file where it is not TIMIT's own
    // layout and byte order: "fields read by name", "big-endian, swapped",
    // "shorten, decoded", joined by ", "; "" otherwise.
    std::string Reading() const;
    std::string Shortfall() const;

    // Throws CCommandError ("zoqain: FILE: cause") for a refused file and
    // prints the shortfall, if any, as a warning on standard error.
    void RequireReadable(const std::string& strPath) const;

private:
    bool Streamed() const;
    // The sample bytes that are both stated and held (all held of a streamed file).
    uint64_t HeldOfStated() const;

    ZOQFILEFACTS m_facts;
};
