#include <cstdlib>

#include "hall/start/start.h"

// The hall has no orderly shutdown: its worker threads and their tasks run until the process
// ends, so it ends without running static destructors under them (as a fatal log line does).
int main() { std::_Exit(tidedeck::start::Main()); }
