// AgentCommand: the whole run of KestrinQuery, from the command line to the
// exit status. Single-threaded; every path ends the process.
#pragma once

#include <string>

namespace AgentCommand {

// Reads the options and the environment, opens the index, runs the
// statement, prints the answer and exits. Never returns.
[[noreturn]] void sql(int argc, char** argv);

// The storage folder of a run with these arguments: the value of the first
// --storage, else storageFolder().
std::string folderFor(int argc, char** argv);

// The default storage folder: the program's own preferences, then the
// recorder's, then Movies/Kestrin in the home directory.
std::string storageFolder();

// Seconds since the process started; 0 when the start time can't be read.
double sinceLaunch();

}  // namespace AgentCommand
