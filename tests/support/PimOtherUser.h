#pragma once
// A second local user, for tests of what another user's files and peers may do.
//
//   uid_t other = pim::test::otherUser();
//   if (!other) GTEST_SKIP() << "no second user here";

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace pim::test {

// Made once (as root); 0 when that isn't possible here.
inline uid_t otherUser() {
  static uid_t uid = [] {
    const char *name = "pim-shm-other";
    if (!getpwnam(name) && geteuid() == 0)
      (void)!std::system("useradd --system --no-create-home --shell /usr/sbin/nologin pim-shm-other >/dev/null 2>&1");
    passwd *entry = getpwnam(name);
    return entry ? entry->pw_uid : uid_t(0);
  }();
  return uid;
}

}  // namespace pim::test
