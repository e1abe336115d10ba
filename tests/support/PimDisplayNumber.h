#pragma once
// The display number that `Xvfb -displayfd FD` writes on the pipe, read up to its newline: Xvfb
// writes the newline apart from the number and dies if the pipe is closed before it has.
//
//   std::string number = pim::test::readDisplayNumber(pipeEnds[0]);   // "" when Xvfb didn't start

#include <unistd.h>

#include <string>

namespace pim::test {

inline std::string readDisplayNumber(int fd) {
  std::string number;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') number += c;
  return number;
}

}  // namespace pim::test
