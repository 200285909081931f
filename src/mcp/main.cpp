// kestrin-mcp: the screen history as a Model Context Protocol server over
// standard input and output, answering many questions on one index handle.
//
//   kestrin-mcp [--storage <folder>]
//
// The folder is found as KestrinQuery finds it. Standard output carries the
// protocol's messages only; what the server has to say goes to standard
// error. It ends when standard input closes.
#include <fcntl.h>

#include <csignal>
#include <iostream>
#include <string>

#include "console/AgentCommand.h"
#include "mcp/Interruption.h"
#include "mcp/McpServer.h"
#include "mcp/ScreenHistory.h"

int main(int argc, char** argv) {
  // A client that goes away mid-reply ends the reading, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::string folder = AgentCommand::folderFor(argc, argv);
  if (!Interruption::install()) std::cerr << "kestrin-mcp: calls can't be stopped before they end\n";
  auto history = ScreenHistory::open(folder);
  if (!history) {
    std::cerr << "usage: kestrin-mcp [--storage <folder>] (no index at " << folder << "?)\n";
    return 2;
  }
  // A reply of a few hundred kilobytes through the default 64 KB pipe is
  // written in many turns, each a switch to the client and back; a wider
  // pipe takes most replies in one. Only where standard output is a pipe, and
  // only as wide as the system allows any process.
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  LineWriter out;
  McpServer server(*history, out);
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) server.receive(line);
  server.finish();
  return 0;
}
