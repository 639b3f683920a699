// "zoqain blocks": the blocks of a WAVE or TIMIT file in file input mode, at
// the file's own rate, reported per block or only summed up, and optionally
// saved as raw floats or drawn as an SVG picture.
#pragma once

#include <memory>
#include <string>

#include "BlockFormatter.h"
#include "Command.h"
#include "SessionClient.h"

class CInputFile;
class CRawWriter;
class CSvgWriter;
struct SessionCycle;

class CBlocksCommand : public CCommand, public CSessionClient {
public:
    CBlocksCommand();
    ~CBlocksCommand() override;

    int Run(const CArgParser& args) override;

    void OnBlock(CAudioSession& session, const CZOQSession::Block& block) override;

private:
    // --offset and --count: whole samples, within what the component counts.
    static DWORD SampleBytes(const CArgParser& args, const char* pszName);
    void OpenOutputs(const CArgParser& args, const CInputFile& input, const SessionCycle& cycle);
    void Print(const std::string& strText) const;

    std::unique_ptr<CBlockFormatter> m_pFormatter;
    std::unique_ptr<CRawWriter> m_pRaw;
    std::unique_ptr<CSvgWriter> m_pSvg;
    bool m_bLines = true;
    bool m_bLinesAside = false;
    long long m_nBlocks = 0;
    long long m_nSamples = 0;
    double m_dRate = 0;
    double m_dStartSeconds = 0;
    std::string m_strRow;
};
