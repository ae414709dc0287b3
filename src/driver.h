// One run of the program, from the command line to the written index.
#pragma once

namespace hanzisorter {

// Returns the exit status; fatal errors end the process with status 1.
int Main(int argc, char** argv);

}  // namespace hanzisorter
