#pragma once
#include "host/host.h"

namespace zantor {

// The test host's main: reads the arguments (see test_host.cpp) and runs the window with the
// handlers and the data-folder hook of options.
int runTestHost(int argc, char** argv, HostOptions options);

}  // namespace zantor
