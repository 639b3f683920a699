#include "InfoCommand.h"

#include <cstdio>
#include <string>

#include "ArgParser.h"
#include "CsvLine.h"
#include "ZoqainInput.h"


CInfoCommand::CInfoCommand() : CCommand("info", "sample rate, data size and sample width of sound files", 1, static_cast<size_t>(-1)) {}

const char* CInfoCommand::Help() const
{
    return "Usage: zoqain info FILE... [--csv]\n"
           "\n"
           "Asks the component for each FILE's sample rate, data size and bytes per\n"
           "sample (any width, any rate), and prints one line per file with its type\n"
           "and duration. A file that cannot be read prints the component's error\n"
           "text on standard error and makes the exit status 1; the other files are\n"
           "still reported.\n"
           "\n"
           "Options:\n"
           "  --csv     print CSV with the header row\n"
           "            file,type,rate,data_bytes,bytes_per_sample,seconds\n"
           "  --help    show this text\n";
}

void CInfoCommand::Declare(CArgParser& args) const { args.AddFlag("csv"); }

int CInfoCommand::Run(const CArgParser& args)
{
    const bool bCsv = args.Has("csv");
    if (bCsv)
        std::printf("file,type,rate,data_bytes,bytes_per_sample,seconds\n");
    CZoqainInput component;
    int nStatus = 0;
    for (const std::string& strFile : args.Operands()) {
        DWORD dwRate = 0, dwBytes = 0, dwBytesPerSample = 0;
        if (!component.GetFileInfo(CString(strFile.c_str()), &dwRate, &dwBytes, &dwBytesPerSample)) {
            CString strError;
            component.GetErrorString(strError);
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s\n", strFile.c_str(), static_cast<LPCTSTR>(strError));
            nStatus = 1;
            continue;
        }
        const char* pszType = CZoqainInput::FileTypeName(component.DetectedFileType());
        const double dPerSecond = static_cast<double>(dwRate) * dwBytesPerSample;
        const double dSeconds = dPerSecond > 0 ? dwBytes / dPerSecond : 0;
        if (bCsv)
            std::printf("%s\n", CCsvLine()
                                    .Add(strFile)
                                    .Add(pszType)
                                    .Add(static_cast<long long>(dwRate))
                                    .Add(static_cast<long long>(dwBytes))
                                    .Add(static_cast<long long>(dwBytesPerSample))
                                    .Add(dSeconds, 3)
                                    .Text()
                                    .c_str());
        else
            std::printf("%s: %s, %u Hz, %u data bytes, %u bytes per sample, %.3f s\n", strFile.c_str(), pszType,
                        dwRate, dwBytes, dwBytesPerSample, dSeconds);
    }
    return nStatus;
}
