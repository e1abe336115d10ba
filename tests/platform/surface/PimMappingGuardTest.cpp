#include "platform/surface/PimMappingGuard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// A file of two pages mapped shared, then cut to nothing: touching it faults with SIGBUS.
struct CutMapping {
  static constexpr std::size_t size = 8192;
  uint8_t *bytes = nullptr;
  CutMapping() {
    char path[] = "/tmp/pim-mapping-guard-XXXXXX";
    int fd = mkstemp(path);
    unlink(path);
    if (fd < 0 || ftruncate(fd, size) != 0) std::abort();
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED || ftruncate(fd, 0) != 0) std::abort();
    close(fd);
    bytes = static_cast<uint8_t *>(p);
  }
  ~CutMapping() { munmap(bytes, size); }
};

// The child's exit code, or 128 + the signal that ended it.
int inChild(const std::function<int()> &body) {
  pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(PimMappingGuard, AFaultInsideEndsTheCallNotTheProcess) {
  int code = inChild([] {
    CutMapping mapping;
    std::vector<uint8_t> source(CutMapping::size, 1);
    for (int i = 0; i < 100; ++i) {  // and again: the handler stays and the mask is restored
      if (PimMappingGuard_copy(mapping.bytes, source.data(), source.size())) return 1;
      if (PimMappingGuard_copy(source.data(), mapping.bytes + 4096, 16)) return 2;
    }
    std::vector<uint8_t> other(16, 2);
    if (!PimMappingGuard_copy(source.data(), other.data(), other.size()) || source[0] != 2) return 3;
    return 0;
  });
  EXPECT_EQ(code, 0) << (code == 128 + SIGBUS ? "SIGBUS ended it" : "");
}

TEST(PimMappingGuard, NestedGuardsEachRecoverTheirOwnFault) {
  int code = inChild([] {
    static CutMapping mapping;
    static volatile int outerReached = 0;  // volatile: the stores around a fault must all happen
    bool outer = PimMappingGuard_run(
        [](void *) {
          bool inner = PimMappingGuard_run(
              [](void *) { static_cast<volatile uint8_t *>(mapping.bytes)[0] = 1; }, nullptr);
          outerReached = inner ? 1 : 2;
          static_cast<volatile uint8_t *>(mapping.bytes)[100] = 1;  // faults in the outer guard
          outerReached = 3;
        },
        nullptr);
    return !outer && outerReached == 2 ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

TEST(PimMappingGuard, AFaultOutsideAGuardStillEndsTheProcess) {
  int code = inChild([] {
    CutMapping mapping;
    std::vector<uint8_t> source(16, 1);
    PimMappingGuard_copy(source.data(), source.data() + 8, 8);  // the handler is installed
    std::memcpy(mapping.bytes, source.data(), source.size());
    return 0;
  });
  // SIGBUS's default action, or a sanitizer's report of the fault and its exit code.
  EXPECT_NE(code, 0) << "the fault went unnoticed";
}

}  // namespace
