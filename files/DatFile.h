/// \file
/// Reads a file as a stream of values: in text mode tokens (words, quoted
/// phrases, rests of lines; blank lines and "//" comments skipped) and numbers,
/// in binary mode NUL-terminated strings and 32-bit integers, from a file it
/// opens by name or from a buffered file the caller has open. Failures either
/// throw CDatFileException* or return FALSE, as chosen at construction.
#pragma once

#include <cstddef>

#include "afx/Object.h"
#include "afx/StdioFile.h"
#include "afx/String.h"
#include "win/Mmio.h"

#define DATFILE_BINARY 1  ///< Open mode: NUL-terminated strings and little-endian 32-bit integers.
#define DATFILE_TEXT 2  ///< Open mode: tokens and numbers in text lines.

/// The token reader. One object serves one thread at a time.
class ZOQ_API CDatFile : public CObject {
public:
    /// A closed reader whose failures throw CDatFileException* (bThrowOnError) or return FALSE.
    explicit CDatFile(BOOL bThrowOnError);
    /// Closes the file.
    ~CDatFile() override;

    /// Opens strPath in DATFILE_BINARY or DATFILE_TEXT mode; fails (alreadyOpen,
    /// badOpenMode, cannotOpen) when open, for another mode, or when the file does not open.
    BOOL Open(CString strPath, int nFileMode);
    /// Reads the file that hmmio reads, from its position on, in the same
    /// modes and with the same rules as a file opened by name (in text mode
    /// a carriage return before a line feed reads as the line feed). The
    /// handle stays the caller's: Close leaves it open, and its position is
    /// then anywhere. Fails as the other Open (cannotOpen for a NULL handle);
    /// a failed read of the handle throws CFileException*, as a file's does.
    BOOL Open(HMMIO hmmio, int nFileMode);
    /// Closes the file; TRUE, also when not open.
    BOOL Close();
    /// The next token: a word, a quoted phrase or (bToEndOfLine) the rest of the
    /// line; in binary mode a NUL-terminated string. Fails (notOpen, noMoreLines, endOfData).
    BOOL ReadString(CString& strToken, BOOL bToEndOfLine);
    /// The next number (a token read as a decimal) or, in binary mode, four
    /// little-endian bytes. Fails as ReadString.
    BOOL ReadLong(LONG* plValue);
    /// The decimal integer at the start of the text, as atol reads it (0 when
    /// there is none); a value beyond the range of LONG gives the nearest end
    /// of that range. The number ReadLong gives for a token.
    static LONG TextToLong(LPCTSTR psz);
    /// The same for a text of nLength characters, not NUL-terminated.
    static LONG TextToLong(LPCTSTR pch, size_t nLength);

    /// \cond
protected:
    BOOL BeginOpen(int nFileMode);
    BOOL ReadLine();
    BOOL StripComment();
    void DropLineFront(int nCount);
    BOOL Fail(int nCause);
    // The next line from either source, without its line end: FALSE at the end.
    BOOL ReadSourceLine(CString& strLine);
    // Bytes from either source: fewer than nCount at the end.
    UINT ReadSourceBytes(void* pBuffer, UINT nCount);
    // The handle's next byte (text mode: a CR-LF pair as the LF), EOF at its end.
    int NextHandleChar();
    int NextHandleByte();

    BOOL m_bThrowOnError;
    CStdioFile m_file;
    // The caller's handle, or NULL when the file was opened by name; read
    // through a piece of its own so that a line costs a call or two.
    HMMIO m_hmmio;
    char m_achPiece[256];
    LONG m_lPieceAt;
    LONG m_lPieceEnd;
    CString m_strLine;
    int m_nFileMode;
    BOOL m_bIsOpen;
    /// \endcond
};
