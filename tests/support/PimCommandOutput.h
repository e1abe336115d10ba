#pragma once
// What a shell command prints, for tests that drive tools and the program from a shell.
//
//   EXPECT_EQ(pim::test::commandOutput("ffprobe ... 2>&1"), expected);

#include <cstdio>
#include <string>

namespace pim::test {

// The command's standard output, all of it; empty when the shell can't be started.
inline std::string commandOutput(const std::string &command) {
  std::string output;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

}  // namespace pim::test
