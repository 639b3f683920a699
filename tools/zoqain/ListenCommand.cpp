/*
 * Runs the shared live cycle in wave input mode with no file; counting, the meter and the stop
 * after --seconds are all done by CLiveCommand.
 */
#include "ListenCommand.h"

#include <string>

#include "ArgParser.h"
#include "component/ZOQAudioInput.h"

CListenCommand::CListenCommand()
    : CLiveCommand({"listen", "live input from the sound card, with a level meter", "", 0, 0,
                    "Takes live input from the sound card block by block and shows\n"
                    "each block's level on standard error when it is a terminal.\n"
                    "Ctrl-C stops cleanly. At the end it prints how many blocks went\n"
                    "through and how many overruns the driver recovered from.\n",
                    LiveOptions()})
{
}

int CListenCommand::Run(const CArgParser& args)
{
    return RunLive(args, MODE_WAVE_INPUT, "");
}

// Accepts each block without using it, so a listening run never ends from here.
bool CListenCommand::TakeBlock(CAudioSession& /*session*/, const CZOQSession::Block& /*block*/)
{
    return true;
}
