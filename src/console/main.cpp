#include "console/AgentCommand.h"

int main(int argc, char** argv) { AgentCommand::sql(argc, argv); }
