/*
 * Loads the server and client key pairs from the user's configuration folder, making a file that
 * is missing. PimCurveKeys_load prepares the folder first; then loadPair calls makePair for an
 * absent file and goes on to readPair, so fresh keys pass the same checks as old ones. A step that
 * fails leaves a phrase in `reason` and the load returns nothing.
 */
#include "platform/core/PimCurveKeys.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zmq.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

constexpr std::size_t z85KeyLength = 40;
constexpr off_t largestKeyFile = 4096;

std::string homeFolder() {
  // A relative HOME would depend on the working directory, so it is passed over for the password
  // database.
  if (const char *home = std::getenv("HOME"); home && *home == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{}, *found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "";
}

std::string quoted(const std::string &path) { return "'" + path + "'"; }

// Makes the folder (and a missing parent) for this user alone; an existing one must be this
// user's folder.
bool makeFolder(const std::string &folder, std::string *reason) {
  // For "/home/u/.config/pim-control" the parent is "/home/u/.config"; folders further up are not
  // made.
  const std::string parent = folder.substr(0, folder.rfind('/'));
  if (!parent.empty()) mkdir(parent.c_str(), 0700);  // where it is missing; its mode is the user's business
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *reason = "couldn't make the folder " + quoted(folder) + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // lstat doesn't follow links, so a symbolic link to a folder is refused as well.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    *reason = quoted(folder) + " isn't a folder of this user's";
    return false;
  }
  return true;
}

bool isKey(const std::string &text) {
  uint8_t bytes[32];
  // The length is tested first: decoding writes 4 bytes for every 5 characters, so 40 characters
  // fill the 32 bytes exactly.
  return text.size() == z85KeyLength && zmq_z85_decode(bytes, text.c_str()) != nullptr;
}

// Reads a key pair from a file that only this user can read.
bool readPair(const std::string &path, PimCurveKeyPair *pair, std::string *reason) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer. The checks below use the
  // descriptor, so they hold for the very file that is read, even if the path is replaced
  // meanwhile.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *reason = errno == ELOOP ? "the keys in " + quoted(path) + " are a symbolic link"
                             : "couldn't read the keys in " + quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  std::string refusal;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    refusal = "the keys in " + quoted(path) + " aren't a regular file";
  } else if (st.st_uid != geteuid()) {
    refusal = "the keys in " + quoted(path) + " belong to another user (uid " + std::to_string(st.st_uid) + ")";
  } else if (st.st_mode & 077) {
    // The mask 077 covers group and others: 0644 & 077 is 044 and is refused as "mode 644", while
    // 0600 gives 0 and passes.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", unsigned(st.st_mode & 0777));
    refusal = "the keys in " + quoted(path) + " can be read by other users (mode " + mode + ")";
  } else if (st.st_size > largestKeyFile) {
    refusal = "the keys in " + quoted(path) + " aren't a CURVE key pair";
  }
  std::string text(std::size_t(refusal.empty() ? st.st_size : 0), '\0');
  if (refusal.empty() && read(fd, text.data(), text.size()) != ssize_t(text.size()))
    refusal = "couldn't read the keys in " + quoted(path);
  close(fd);
  if (!refusal.empty()) {
    *reason = refusal;
    return false;
  }
  std::istringstream lines(text);
  std::string line;
  PimCurveKeyPair read;
  // Both prefixes are 7 characters long. Other lines, such as the leading # one, are skipped, and
  // a repeated entry replaces the earlier one.
  while (std::getline(lines, line)) {
    if (line.rfind("public ", 0) == 0) read.publicKey = line.substr(7);
    if (line.rfind("secret ", 0) == 0) read.secretKey = line.substr(7);
  }
  // The public key must be the one that belongs to the secret one.
  char derived[z85KeyLength + 1] = {};
  if (!isKey(read.publicKey) || !isKey(read.secretKey) || zmq_curve_public(derived, read.secretKey.c_str()) != 0 ||
      read.publicKey != derived) {
    *reason = "the keys in " + quoted(path) + " aren't a CURVE key pair";
    return false;
  }
  *pair = read;
  return true;
}

// Writes a new key pair under the name unless one is already there (another process may be
// making it at the same moment: the first one to finish is kept).
bool makePair(const std::string &folder, const std::string &path, const char *role, std::string *reason) {
  char publicKey[z85KeyLength + 1], secretKey[z85KeyLength + 1];
  if (zmq_curve_keypair(publicKey, secretKey) != 0) {
    *reason = std::string("couldn't make CURVE keys: ") + zmq_strerror(zmq_errno());
    return false;
  }
  // The temporary file is in the same folder because link can't cross file systems.
  std::string pattern = folder + "/.new-key-XXXXXX";
  int fd = mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600 whatever the umask
  if (fd < 0) {
    *reason = "couldn't make the keys in " + quoted(folder) + ": " + std::strerror(errno);
    return false;
  }
  const std::string text = std::string("# CURVE keys of the ") + role +
                           " of the control and telemetry channels on tcp endpoints. Keep them to yourself.\n"
                           "public " + publicKey + "\nsecret " + secretKey + "\n";
  bool written = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
  close(fd);
  // link never replaces an existing name, as rename would. EEXIST counts as success: the other
  // process's file stays and loadPair reads that one.
  bool linked = written && (link(pattern.c_str(), path.c_str()) == 0 || errno == EEXIST);
  // Saved before unlink can change it.
  const int error = errno;
  unlink(pattern.c_str());
  if (!linked) {
    *reason = "couldn't make the keys in " + quoted(path) + ": " + std::strerror(written ? error : EIO);
    return false;
  }
  return true;
}

bool loadPair(const std::string &folder, const char *file, const char *role, PimCurveKeyPair *pair,
              std::string *reason) {
  const std::string path = folder + "/" + file;
  struct stat st {};
  // Only a missing file is made. Whatever else stands under the name, even a dangling link, goes
  // to readPair, which gives the reason.
  if (lstat(path.c_str(), &st) != 0 && errno == ENOENT && !makePair(folder, path, role, reason)) return false;
  return readPair(path, pair, reason);
}

}  // namespace

std::string PimCurveKeys_getFolder() {
  if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return std::string(config) + "/pim-control";
  const std::string home = homeFolder();
  return (home.empty() ? std::string("/nonexistent") : home) + "/.config/pim-control";
}

std::optional<PimCurveKeys> PimCurveKeys_load(std::string *reason) {
  std::string ignored;
  if (!reason) reason = &ignored;
  if (!zmq_has("curve")) {
    *reason = "this libzmq has no CURVE security";
    return std::nullopt;
  }
  const std::string folder = PimCurveKeys_getFolder();
  PimCurveKeys keys;
  // The first failure skips the rest, so its reason is the one reported.
  if (!makeFolder(folder, reason) || !loadPair(folder, "server.key", "server", &keys.server, reason) ||
      !loadPair(folder, "client.key", "client", &keys.client, reason))
    return std::nullopt;
  return keys;
}
