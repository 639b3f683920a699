/*
 * Puts a short cause into words when a file cannot be read or written. InputCause and WriteCause
 * explain a failure that has already happened: they return a cause whatever the file is like, so
 * call them only after the component has refused it. OutputCause makes its own test by opening the
 * file, and an empty string means it passed. The Require functions turn a cause into a
 * CCommandError, worded by Message.
 */
#include "FileCheck.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "CommandError.h"
#include "win/Mmio.h"

namespace {

// The longest name the component's files take.
const size_t kMaxPathChars = 259;

std::string LengthCause(const std::string& strPath)
{
    // Counts bytes, not letters: 259 pass, 260 give a cause.
    if (strPath.size() <= kMaxPathChars)
        return "";
    return "a name of " + std::to_string(strPath.size()) + " characters; the component takes at most " +
           std::to_string(kMaxPathChars);
}

}  // namespace

std::string CFileCheck::InputCause(const std::string& strPath)
{
    const std::string strTooLong = LengthCause(strPath);
    if (!strTooLong.empty())
        return strTooLong;
    // A pipe's open would wait for a writer; the readers refuse it anyway.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(strPath, error);
    // An error from status is passed over here on purpose: for a missing file, the fopen below
    // fails and supplies the system's words.
    if (!error && (std::filesystem::is_fifo(status) || std::filesystem::is_socket(status)))
        return "a pipe, which cannot be positioned";
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (pFile == nullptr)
        return std::strerror(errno);
    unsigned char abHead[4] = {};
    const size_t nRead = std::fread(abHead, 1, sizeof abHead, pFile);
    // errno is saved before fclose can change it. On Linux a directory opens for reading and fails
    // only at the read, so this is where "Is a directory" comes from.
    const int nError = std::ferror(pFile) ? errno : 0;
    std::fclose(pFile);
    if (nError != 0)
        return std::strerror(nError);
    if (nRead == 0)
        return "empty file";
    // The mark is compared only when all four bytes were read; a file of three bytes falls through
    // to the last cause.
    if (nRead == sizeof abHead && std::memcmp(abHead, "RIFF", 4) == 0)
        return "a RIFF header without a readable format and data chunk";
    if (nRead == sizeof abHead && std::memcmp(abHead, "NIST", 4) == 0)
        return "a SPHERE header the TIMIT reader cannot read";
    return "not a WAVE or TIMIT file";
}

std::string CFileCheck::OutputCause(const std::string& strPath)
{
    std::error_code error;
    // Noted before the open, because append mode creates a missing file. Only a file that this
    // test created is removed again below.
    const bool bExisted = std::filesystem::exists(strPath, error);
    if (std::filesystem::is_directory(strPath, error))
        return std::strerror(EISDIR);
    // Append mode asks for write access without emptying the file, so an existing output keeps its
    // contents if the command stops later.
    std::FILE* pFile = std::fopen(strPath.c_str(), "ab");
    if (pFile == nullptr)
        return std::strerror(errno);
    std::fclose(pFile);
    if (!bExisted)
        std::filesystem::remove(strPath, error);
    return "";
}

std::string CFileCheck::WriteCause(const std::string& strPath)
{
    const std::string strTooLong = LengthCause(strPath);
    if (!strTooLong.empty())
        return strTooLong;
    // This is the last error that was recorded, so WriteCause has to be asked before another mmio
    // call can replace it.
    const int nError = mmioGetLastError();
    if (nError == EOVERFLOW)
        return "the WAVE file's limit of 2 GiB is reached";
    return nError != 0 ? std::strerror(nError) : "cannot be written";
}

bool CFileCheck::SizeLimitReached()
{
    return mmioGetLastError() == EOVERFLOW;
}

std::string CFileCheck::Message(const std::string& strPath, const std::string& strCause,
                                const std::string& strComponentText)
{
    std::string strMessage = "zoqain: " + strPath + ": " + strCause;
    if (!strComponentText.empty())
        strMessage += "\n" + strComponentText;
    return strMessage;
}

void CFileCheck::RequireWritable(const std::string& strPath)
{
    const std::string strCause = OutputCause(strPath);
    if (!strCause.empty())
        throw CCommandError(Message(strPath, strCause));
}

void CFileCheck::RequireDistinct(const std::string& strInput, const std::string& strOutput)
{
    std::error_code error;
    // Compares the files themselves, not the spelling of the paths, so a link to the input is
    // caught as well. An output that does not exist yet gives false and passes.
    if (std::filesystem::equivalent(strInput, strOutput, error))
        throw CCommandError(Message(strOutput, "the same file as the input " + strInput));
}
