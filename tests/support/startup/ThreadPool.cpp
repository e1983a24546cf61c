// Linked into every test program: its thread pool is sized as the program sizes its own at
// start-up, to the processors the test may run on, also in the tests that set up no application.
// A test held to one processor (the suite's one-processor run) has a pool of one thread.

#include "core/Processors.h"

namespace {

[[maybe_unused]] const int poolThreads = fitThreadPoolToProcessors();

} // namespace
