#pragma once
// What URL normalisation asks of the application shell: the working directory and the path of
// the application's executable. Until the shell installs its own answers, the process gives them
// (getcwd and /proc/self/exe).
//
//   PimUrlEnvironment_set({shellWorkingDirectory, shellExecutablePath});

#include <string>

struct PimUrlEnvironment {
  std::string (*workingDirectory)();  // an absolute path, or empty when there is none
  std::string (*executablePath)();    // an absolute path, or empty when there is none
};

// A null member restores the process's own answer. Any thread may call it at any time.
void PimUrlEnvironment_set(PimUrlEnvironment environment);
