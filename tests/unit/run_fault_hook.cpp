// Test programs have GoogleTest's main: this installs the run's fault handler before any test
// runs, as the programs' own mains do first thing.
#include "run/error_reporter.h"

namespace {

struct RunFaultHook {
    RunFaultHook() { InstallRunFaultHandler(); }
};

RunFaultHook hook;

}  // namespace
