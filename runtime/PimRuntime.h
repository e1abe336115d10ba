#pragma once
// The program's entry into the runtime core, and what a controlling host may call.
//
//   pimInit(argc, argv);                        // usage and licences exit here
//   while (!pimIsCurrentCompositionStopped()) PimEventLoop_processEvent(0);
//   pimFini();

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/core/PimCompositionState.h"  // pimRuntimeState

extern "C" {

void pimInit(int argc, char **argv);
void pimInitInProcess(void *context, const char *controlEndpoint, const char *telemetryEndpoint, bool isPaused,
                      pid_t runnerPid, int runnerPipe, bool continueIfRunnerDies, const char *workingDirectory,
                      void *executableHandle, PimRuntimeState *runtimeState, bool isApplicationLaunch);
PimRuntimeState *pimFini(void);
void pimFiniRuntimeState(PimRuntimeState *runtimeState);
bool pimIsCurrentCompositionStopped(void);
// Whether the runtime couldn't be initialised (an endpoint that couldn't be opened, logged).
bool pimDidInitFail(void);

char *pimGetWorkingDirectory(PimCompositionState *compositionState);
pid_t pimGetRunnerPid(PimCompositionState *compositionState);
void pimStopComposition(PimCompositionState *compositionState);
void pimAddCompositionFiniCallback(PimCompositionState *compositionState, void (*function)(void));
void pimDisableTermination(PimCompositionState *compositionState);
void pimEnableTermination(PimCompositionState *compositionState);
}

// The command line as pimInit reads it.
struct PimCommandLine {
  std::optional<std::string> controlEndpoint;
  std::optional<std::string> telemetryEndpoint;
  bool isPaused = false;
  pid_t runnerPid = 0;
  int runnerPipe = -1;
  bool continueIfRunnerDies = false;
  bool help = false;
  bool licenses = false;
  bool isApplicationLaunch = false;  // a "-psn_" argument; the parent rule is pimIsApplicationLaunch's
};

// Drops "-psn_" arguments and parses the long options; argv is left as it was.
PimCommandLine pimParseCommandLine(int argc, char **argv);
// A "-psn_" argument, or no control endpoint and process 1 as the parent.
bool pimIsApplicationLaunch(const PimCommandLine &commandLine, pid_t parentPid);
// The usage text for the program path.
std::string pimUsage(const char *programPath);
// Prints the licence texts from the installation's licence folder to standard output.
void pimPrintLicenses();
// The licence folder, or "" when the installation has none.
std::string pimLicenseFolder();
