#include "RecordCommand.h"

#include <string>

#include "ArgParser.h"
#include "AudioSession.h"

CRecordCommand::CRecordCommand()
    : CLiveCommand({"record", "live input recorded into a new WAVE file", "OUT.wav", 1, 1,
                    "Takes live input from the sound card and writes every delivered block\n"
                    "into the new WAVE file OUT.wav (16-bit mono): the blocks with their mean\n"
                    "removed, truncated toward zero. Ctrl-C stops cleanly and leaves a\n"
                    "complete, valid file. At the end it prints how many blocks went through\n"
                    "and how many overruns the driver recovered from.\n",
                    LiveOptions()})
{
}

int CRecordCommand::Run(const CArgParser& args) { return RunLive(args, MODE_WAVE_INPUT_RECORD, args.Operands()[0]); }

void CRecordCommand::TakeBlock(CAudioSession& session, const CZOQSession::Block& block) { session.Write(block); }
