/*
 * Judges a sound file from facts gathered beforehand, without opening it. The lengths build on
 * HeldOfStated, which relies on Streamed to set aside a stated length that is only a placeholder;
 * ReadableBytes then caps the result, while Seconds does not. Refusal gives reasons to stop and
 * Shortfall gives reasons to warn, and RequireReadable applies them in that order.
 */
#include "FileReport.h"

#include <climits>
#include <cstdio>

#include "CommandError.h"
#include "FileCheck.h"
#include "component/ZOQAudioInput.h"

namespace {

const WORD kPcm = 1;
// A WAVE file written as a stream states no length (all ones); the component
// reads it to its end.
const uint64_t kStreamedLength = 0xFFFFFFFFu;

const char* TagName(WORD wTag)
{
    switch (wTag) {
    case 2: return "MS ADPCM";
    case 3: return "IEEE float";
    case 6: return "A-law";
    case 7: return "u-law";
    case 0x11: return "IMA ADPCM";
    case 0x31: return "GSM 6.10";
    case 0x55: return "MPEG layer 3";
    // Null tells Encoding to print the tag's number instead.
    default: return nullptr;
    }
}

}  // namespace

CFileReport::CFileReport(const ZOQFILEFACTS& facts) : m_facts(facts) {}

std::string CFileReport::Encoding() const
{
    if (m_facts.wFormatTag == kPcm)
        return std::to_string(m_facts.wBitsPerSample) + "-bit PCM";
    // Tested before the tag table, so a SPHERE file whose tag is not PCM gets this wording and
    // never a codec's name.
    if (m_facts.nFileType == FILETYPE_TIMIT)
        return "not little-endian PCM";
    if (const char* pszName = TagName(m_facts.wFormatTag))
        return pszName;
    char szTag[32];
    // Four hex digits at least: a tag of 0x50 gives "format 0x0050".
    std::snprintf(szTag, sizeof szTag, "format 0x%04X", m_facts.wFormatTag);
    return szTag;
}

std::string CFileReport::Refusal() const
{
    // In TIMIT's order but short of its fields, or with a value the reader
    // splits: read by position, the fields would slip.
    if (m_facts.nFileType == FILETYPE_TIMIT && !m_facts.bTimitLayout && !m_facts.bFieldsByName)
        return "a SPHERE header whose fields do not all stand where TIMIT puts them";
    // Only the first reason found is returned, so a stereo file with 8-bit samples is refused for
    // its channels alone.
    if (m_facts.wChannels != 1)
        return std::to_string(m_facts.wChannels) + " channels; zoqain reads mono files only";
    if (m_facts.wFormatTag != kPcm || m_facts.wBitsPerSample != 16)
        return Encoding() + ", not 16-bit PCM";
    return "";
}

std::string CFileReport::Reading() const
{
    if (m_facts.nFileType != FILETYPE_TIMIT)
        return "";
    std::string strReading = m_facts.bFieldsByName ? "fields read by name" : "";
    // The notes add up, with a comma only after an earlier one: a file with both of these flags
    // and no fields by name gives "big-endian, swapped, shorten, decoded".
    if (m_facts.bBigEndian)
        strReading += std::string(strReading.empty() ? "" : ", ") + "big-endian, swapped";
    if (m_facts.bShorten)
        strReading += std::string(strReading.empty() ? "" : ", ") + "shorten, decoded";
    return strReading;
}

bool CFileReport::Streamed() const
{
    // Only a WAVE file can be streamed; in a SPHERE file the same number counts as a real length.
    return m_facts.nFileType == FILETYPE_WAVE && m_facts.nDeclaredBytes == kStreamedLength;
}

uint64_t CFileReport::HeldOfStated() const
{
    // The smaller of the two lengths, except for a streamed file. Stated 1000 and held 600 give
    // 600, stated 1000 and held 1200 give 1000, and a streamed file holding 1200 gives 1200.
    return Streamed() || m_facts.nBytesHeld < m_facts.nDeclaredBytes ? m_facts.nBytesHeld : m_facts.nDeclaredBytes;
}

uint64_t CFileReport::ReadableBytes() const
{
    const uint64_t nBytes = HeldOfStated();
    // Capped at 2147483647 bytes, the most a signed 32-bit count can hold.
    return nBytes > static_cast<uint64_t>(INT_MAX) ? static_cast<uint64_t>(INT_MAX) : nBytes;
}

double CFileReport::Seconds() const
{
    // The header's own byte rate comes first; if it is zero, the rate times the block size stands
    // in. At 16000 Hz with 2-byte blocks that is 32000, so 64000 bytes last 2 seconds.
    const double dPerSecond = m_facts.dwAvgBytesPerSec != 0
                                  ? m_facts.dwAvgBytesPerSec
                                  : static_cast<double>(m_facts.dwSampleRate) * m_facts.wBlockAlign;
    // With neither figure usable the duration is 0, which avoids a division by zero.
    return dPerSecond > 0 ? HeldOfStated() / dPerSecond : 0;
}

std::string CFileReport::Shortfall() const
{
    // Streamed files are left out, as their placeholder length would make nearly every one look
    // truncated.
    if (!Streamed() && m_facts.nBytesHeld < m_facts.nDeclaredBytes)
        return "truncated: the header says " + std::to_string(m_facts.nDeclaredBytes) + " data bytes, the file holds " +
               std::to_string(m_facts.nBytesHeld);
    // Reached only when the file is not truncated, so a file with both troubles reports the
    // truncation.
    if (HeldOfStated() > static_cast<uint64_t>(INT_MAX))
        return "the file holds " + std::to_string(HeldOfStated()) + " data bytes, the component counts at most " +
               std::to_string(INT_MAX);
    return "";
}

void CFileReport::RequireReadable(const std::string& strPath) const
{
    const std::string strRefusal = Refusal();
    if (!strRefusal.empty())
        throw CCommandError(CFileCheck::Message(strPath, strRefusal));
    // A shortfall does not stop the command: the warning names the bytes that will be read, and
    // the caller goes on.
    const std::string strShortfall = Shortfall();
    if (!strShortfall.empty())
        std::fprintf(stderr, "zoqain: %s: warning: %s; reading %llu bytes\n", strPath.c_str(), strShortfall.c_str(),
                     static_cast<unsigned long long>(ReadableBytes()));
}
