/*
 * Brings a composition up in its process, lets other code query and stop it, and takes it down
 * again. `pimInit` turns the command line into arguments for `pimInitInProcess`, which makes or
 * reuses a runtime state, publishes it in `pimRuntimeState`, initialises it and then starts the
 * composition. The smaller exported functions act on the state of the composition state they are
 * given, or on the published one when given null. Teardown takes two steps: `pimFini` finishes the
 * state and returns it, and the caller then either deletes it through `pimFiniRuntimeState` or
 * passes it to the next `pimInitInProcess` for reuse.
 */
#include "runtime/PimRuntime.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/app/PimApp.h"
#include "platform/core/PimCompositionState.h"
#include "platform/core/PimEventLoop.h"
#include "platform/core/PimException.h"
#include "platform/base/PimLog.h"
#include "platform/core/PimRuntimeState.h"
#include "type/PimUrlEnvironment.h"

namespace {

std::atomic<bool> initFailed{false};  // set once an init has thrown

// The executable's path must fit this buffer, terminator included.
constexpr std::size_t executablePathSize = 1025;

// The order matters: `pimParseCommandLine` switches on an entry's position here, so inserting or
// moving one means renumbering its cases. With a null flag and a value of 0, `getopt_long` returns
// 0 for each match, and only the index tells the options apart.
const option options[] = {
    {"help", no_argument, nullptr, 0},
    {"pim-control", required_argument, nullptr, 0},
    {"pim-telemetry", required_argument, nullptr, 0},
    {"pim-pause", no_argument, nullptr, 0},
    {"pim-loader", required_argument, nullptr, 0},
    {"pim-runner-pipe", required_argument, nullptr, 0},
    {"pim-continue-if-runner-dies", no_argument, nullptr, 0},
    {"pim-licenses", no_argument, nullptr, 0},
    {"pim-runner-pid", required_argument, nullptr, 0},
    {nullptr, 0, nullptr, 0},
};

// May return null, when no composition state is given and no init has published a runtime state
// yet, so callers check the result.
PimRuntimeState *stateFor(PimCompositionState *compositionState) {
  return compositionState ? compositionState->runtimeState : pimRuntimeState.load();
}

}  // namespace

// `getopt_long` may reorder the array it scans, so it gets a copy of the pointers and `argv` keeps
// its order. Arguments starting with `-psn_`, which macOS adds when it launches an application,
// are taken out first because the parser would report them as unknown.
PimCommandLine pimParseCommandLine(int argc, char **argv) {
  PimCommandLine commandLine;
  std::vector<char *> filtered;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "-psn_", 5) == 0)
      commandLine.isApplicationLaunch = true;
    else
      filtered.push_back(argv[i]);
  }
  // The scanned array ends in null as `argv` does, and the count passed below leaves that entry
  // out: `app -psn_0_1 --pim-pause` becomes two arguments plus the null.
  filtered.push_back(nullptr);

  optind = 0;  // a fresh scan, also when called more than once
  int optionIndex = -1;
  int result;
  while ((result = getopt_long(static_cast<int>(filtered.size()) - 1, filtered.data(), "", options, &optionIndex)) !=
         -1) {
    // This must come before the switch: on an error `optionIndex` can still hold the previous
    // option's index. After `--pim-pause --bogus` it is still 3, and case 3 would run a second
    // time.
    if (result == '?') continue;  // the parser has said why
    switch (optionIndex) {
      case 0: commandLine.help = true; break;
      case 1: commandLine.controlEndpoint = optarg; break;
      case 2: commandLine.telemetryEndpoint = optarg; break;
      case 3: commandLine.isPaused = true; break;
      // `--pim-loader` is accepted and its argument consumed, but the value is dropped; without
      // this case it would be logged as unknown.
      case 4: break;
      case 5: commandLine.runnerPipe = atoi(optarg); break;
      case 6: commandLine.continueIfRunnerDies = true; break;
      case 7: commandLine.licenses = true; break;
      case 8: commandLine.runnerPid = atoi(optarg); break;
      default: PIM_LOG("Error: Unknown option %d.", optionIndex); break;
    }
  }
  return commandLine;
}

// A `-psn_` argument decides it alone. Otherwise the parent must be process 1 and no control
// endpoint given, so `--pim-control` with parent 1 yields false.
bool pimIsApplicationLaunch(const PimCommandLine &commandLine, pid_t parentPid) {
  return commandLine.isApplicationLaunch || (!commandLine.controlEndpoint && parentPid == 1);
}

// `programPath` must not be null, as it is appended to a string; `pimInit` passes an empty one
// when there are no arguments.
std::string pimUsage(const char *programPath) {
  return std::string("Usage: ") + programPath +
         " [options]\nOptions:\n"
         "  --help                                   Display this information.\n"
         "  --pim-licenses                           Display license information.\n";
}

// Empty when no folder is found. The two framework folders are returned without a look at the
// disk, the installed one only if it exists.
std::string pimLicenseFolder() {
  // Built as a std::string: a long path is never cut short.
  if (*PimGetFrameworkPath()) return std::string(PimGetFrameworkPath()) + "/Pim.framework/Versions/2/Documentation/Licenses";
  if (*PimGetRunnerFrameworkPath())
    return std::string(PimGetRunnerFrameworkPath()) + "/PimRunner.framework/Versions/2/Documentation/Licenses";
  // An installed copy, PREFIX/bin/NAME, keeps them in PREFIX/share/doc/NAME/licenses.
  char program[executablePathSize];
  ssize_t length = readlink("/proc/self/exe", program, sizeof program);
  // `readlink` adds no terminator and cuts silently, so a result that fills the buffer may be
  // incomplete and is rejected.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof program) return "";
  std::string path(program, static_cast<std::size_t>(length));
  std::size_t slash = path.rfind('/');
  // For `/opt/x/bin/clock`, `slash` is 10 and `binSlash` is 6; the four characters between are
  // `/bin`, and the folder becomes `/opt/x/share/doc/clock/licenses`. A slash at 0 has no folder
  // name before it, and `slash - 1` would wrap around.
  std::size_t binSlash = slash == std::string::npos || slash == 0 ? std::string::npos : path.rfind('/', slash - 1);
  if (binSlash == std::string::npos || path.compare(binSlash, slash - binSlash, "/bin") != 0) return "";
  std::string folder = path.substr(0, binSlash) + "/share/doc/" + path.substr(slash + 1) + "/licenses";
  struct stat info;
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? folder : "";
}

void pimPrintLicenses() {
  std::printf("This composition may include software licensed under the following terms:\n\n");
  bool printed = false;
  std::string folder = pimLicenseFolder();
  if (DIR *directory = folder.empty() ? nullptr : opendir(folder.c_str())) {
    while (dirent *entry = readdir(directory)) {
      if (entry->d_name[0] == '.') continue;
      std::printf("=== %s =====================================================\n\n", entry->d_name);
      // The file's bytes go straight to the descriptor below, past stdio's buffer, so the heading
      // must be flushed first or it would appear after them.
      std::fflush(stdout);
      std::string path = folder + "/" + entry->d_name;
      int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (file >= 0) {
        char buffer[1024];
        ssize_t count;
        while ((count = read(file, buffer, sizeof buffer)) > 0) {
          // `write` may take less than it is offered: if it accepts 400 of 1024 bytes, the next
          // pass offers the remaining 624.
          for (ssize_t written = 0; written < count;) {
            ssize_t n = write(STDOUT_FILENO, buffer + written, static_cast<std::size_t>(count - written));
            if (n <= 0) break;
            written += n;
          }
        }
        close(file);
      }
      std::printf("\n\n\n");
      printed = true;
    }
    closedir(directory);
  }
  if (!printed) std::printf("(No license information found.)\n");
  std::fflush(stdout);
}

extern "C" __attribute__((visibility("default"))) void pimInit(int argc, char **argv) {
  PimCommandLine commandLine = pimParseCommandLine(argc, argv);
  commandLine.isApplicationLaunch = pimIsApplicationLaunch(commandLine, getppid());

  // The path must fit the buffer whole: a cut path would name another file.
  char executablePath[executablePathSize];
  ssize_t length = readlink("/proc/self/exe", executablePath, sizeof executablePath);
  std::string pathError;
  if (length < 0)
    pathError = std::strerror(errno);
  else if (static_cast<std::size_t>(length) >= sizeof executablePath)
    pathError = "its path is longer than " + std::to_string(executablePathSize - 1) + " bytes";
  else
    executablePath[length] = '\0';

  if (commandLine.help) {
    std::fputs(pimUsage(argc > 0 ? argv[0] : "").c_str(), stdout);
    std::fflush(stdout);
    std::exit(0);
  }
  if (commandLine.licenses) {
    pimPrintLicenses();
    std::exit(0);
  }

  // A position-independent executable can't be opened by its path: take the process's own
  // handle, through which its exported entry points are found.
  void *handle = pathError.empty() ? dlopen(nullptr, RTLD_NOW) : nullptr;
  if (!handle) {
    // `dlopen` ran only if the path was read whole, so only then does `dlerror` describe this
    // failure; otherwise the path's own error is kept.
    if (pathError.empty()) pathError = dlerror();
    PIM_LOG("The composition couldn't be started because a handle to the executable couldn't be obtained : %s",
            pathError.c_str());
    return;
  }
  // The endpoint pointers belong to `commandLine`, which outlives the call. A null reused state
  // makes the callee create a new one.
  pimInitInProcess(nullptr, commandLine.controlEndpoint ? commandLine.controlEndpoint->c_str() : nullptr,
                   commandLine.telemetryEndpoint ? commandLine.telemetryEndpoint->c_str() : nullptr,
                   commandLine.isPaused, commandLine.runnerPid, commandLine.runnerPipe,
                   commandLine.continueIfRunnerDies, "", handle, nullptr, commandLine.isApplicationLaunch);
  dlclose(handle);
}

extern "C" __attribute__((visibility("default"))) void pimInitInProcess(
    void *context, const char *controlEndpoint, const char *telemetryEndpoint, bool isPaused, pid_t runnerPid,
    int runnerPipe, bool continueIfRunnerDies, const char *workingDirectory, void *executableHandle,
    PimRuntimeState *reusedState, bool isApplicationLaunch) {
  PimRuntimeState *state = reusedState;
  // The signal handlers and the App Nap setting go with a newly created state; a reused one skips
  // them.
  if (!state) {
    state = new PimRuntimeState;
    PimEventLoop_installSignalHandlers();
    PimEventLoop_disableAppNap();
  }
  // Published before `init`, so exported functions called with a null composition state already
  // find it while `init` runs. It also stays published when `init` throws, and is not deleted
  // here.
  pimRuntimeState.store(state);

  // Serves this thread during init and start only. Both ways out take it from thread-local storage
  // before freeing it, so the thread never holds a freed pointer.
  PimCompositionState *compositionState = pimCreateCompositionState(state, "");
  pimAddCompositionStateToThreadLocalStorage(compositionState);
  try {
    state->init(context, controlEndpoint, telemetryEndpoint, isPaused, runnerPid, runnerPipe, continueIfRunnerDies,
                workingDirectory, executableHandle);
  } catch (const PimException &exception) {
    PimLog(__FILE__, __LINE__, "pimInitInProcess", "%s", exception.what());
    initFailed.store(true);
    pimRemoveCompositionStateFromThreadLocalStorage();
    pimFreeCompositionState(compositionState);
    return;
  }

  // Relative paths in URLs resolve against the composition's working directory.
  PimUrlEnvironment_set({[] { return std::string(PimGetWorkingDirectory()); }, nullptr});

  if (isApplicationLaunch) {
    // Looked up by name at run time, so a process without `PimApp_init` still starts and merely
    // skips this step.
    auto init = reinterpret_cast<void (*)(bool)>(dlsym(RTLD_DEFAULT, "PimApp_init"));
    if (init) init(true);
  }
  state->startComposition();
  // Checked after the start, so a stop requested earlier is carried out on a composition that has
  // started.
  if (state->getPersistentState()->isStopRequested()) state->stopCompositionAsOrderedByComposition();

  pimRemoveCompositionStateFromThreadLocalStorage();
  pimFreeCompositionState(compositionState);
}

// Returns null if nothing was ever initialised.
extern "C" __attribute__((visibility("default"))) PimRuntimeState *pimFini(void) {
  PimRuntimeState *state = pimRuntimeState.load();
  if (state) state->fini();
  return state;
}

extern "C" __attribute__((visibility("default"))) void pimFiniRuntimeState(PimRuntimeState *state) { delete state; }

// Stays true even if a later init succeeds, as nothing clears the flag.
extern "C" __attribute__((visibility("default"))) bool pimDidInitFail(void) { return initFailed.load(); }

// Having no runtime state counts as stopped.
extern "C" __attribute__((visibility("default"))) bool pimIsCurrentCompositionStopped(void) {
  PimRuntimeState *state = pimRuntimeState.load();
  return !state || state->isStopped();
}

// The caller owns the returned copy and releases it with `free`. Without a state it is the
// process's current directory.
extern "C" __attribute__((visibility("default"))) char *pimGetWorkingDirectory(PimCompositionState *compositionState) {
  PimRuntimeState *state = stateFor(compositionState);
  std::string directory =
      state ? state->getPersistentState()->getWorkingDirectory() : PimRuntimeState::getCurrentWorkingDirectory();
  return strdup(directory.c_str());
}

extern "C" __attribute__((visibility("default"))) pid_t pimGetRunnerPid(PimCompositionState *compositionState) {
  PimRuntimeState *state = stateFor(compositionState);
  return state ? state->getRunnerPid() : -1;
}

// Without a state the request is silently dropped, as in the three functions below.
extern "C" __attribute__((visibility("default"))) void pimStopComposition(PimCompositionState *compositionState) {
  if (PimRuntimeState *state = stateFor(compositionState)) state->stopCompositionAsOrderedByComposition();
}

extern "C" __attribute__((visibility("default"))) void pimAddCompositionFiniCallback(
    PimCompositionState *compositionState, void (*function)(void)) {
  if (PimRuntimeState *state = stateFor(compositionState)) state->getPersistentState()->addFiniCallback(function);
}

extern "C" __attribute__((visibility("default"))) void pimDisableTermination(PimCompositionState *compositionState) {
  if (PimRuntimeState *state = stateFor(compositionState)) state->disableTermination();
}

extern "C" __attribute__((visibility("default"))) void pimEnableTermination(PimCompositionState *compositionState) {
  if (PimRuntimeState *state = stateFor(compositionState)) state->enableTermination();
}
