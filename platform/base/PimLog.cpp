/*
 * Turns a printf-style call into a record holding both the bare message and the finished line,
 * then hands it to the installed sink or writes it to standard error. Formatting and time stamping
 * happen on the calling thread before the lock is taken; the lock covers only the delivery and the
 * exchange of the sink. Clock readings, the debug switch and stack traces stand beside this path,
 * and traces leave through it too.
 */
#include "platform/base/PimLog.h"

#include <execinfo.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// A function-local static, so that callers in other static initialisers see it set;
// touched below during this file's own initialisation, so "elapsed" counts from start-up.
const Clock::time_point &processStart() {
  static const Clock::time_point start = Clock::now();
  return start;
}
[[maybe_unused]] const Clock::time_point &processStartTouched = processStart();

// The mutex guards the sink and also keeps records from different threads from overlapping.
struct LogState {
  std::mutex mutex;
  PimLogSink sink;
};

LogState &logState() {
  static LogState state;
  return state;
}

const char *baseName(const char *path) {
  if (!path) return "?";
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

std::string wallClockStamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Taken from the same reading as the seconds, so both parts of the stamp belong to one instant.
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&seconds, &tm);
  char buffer[64];
  std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  // Appended over strftime's terminator and padded to three digits: 7 ms becomes ".007".
  std::snprintf(buffer + n, sizeof buffer - n, ".%03d", static_cast<int>(millis));
  return buffer;
}

std::string vformat(const char *format, va_list args) {
  va_list copy;
  // The measuring pass uses up its argument list, so it gets a copy and the original stays fresh
  // for the writing pass.
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A formatting error falls back to the raw format text, so the message still shows up.
  if (length < 0) return format;
  std::string out(static_cast<std::size_t>(length), '\0');
  // The length leaves out the terminator: "%d" with 42 measures 2, and the call is given 3 bytes,
  // the last being the string's own terminator.
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

void emit(const char *file, unsigned int line, const char *function, std::string message) {
  PimLogRecord record{file, line, function, std::move(message), {}};
  record.text = wallClockStamp() + " " + baseName(file) + ":" + std::to_string(line) + " " +
                (function ? function : "?") + ": " + record.message;

  LogState &state = logState();
  std::lock_guard lock(state.mutex);
  if (state.sink) {
    state.sink(record);
    return;
  }
  std::string out = record.text + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace

extern "C" void PimLog(const char *file, unsigned int line, const char *function, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = vformat(format ? format : "", args);
  va_end(args);
  emit(file, line, function, std::move(message));
}

extern "C" bool PimIsDebugEnabled(void) {
  // Read once, at the first call; later changes to the environment have no effect.
  static const bool enabled = [] {
    const char *value = std::getenv("PIM_DEBUG");
    return value && *value && std::strcmp(value, "0") != 0;
  }();
  return enabled;
}

extern "C" double PimLogGetTime(void) {
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

extern "C" double PimLogGetElapsedTime(void) {
  return std::chrono::duration<double>(Clock::now() - processStart()).count();
}

extern "C" void PimLog_backtrace(void) {
  void *frames[64];
  int count = backtrace(frames, 64);
  // The symbol array is one malloc block, strings included, so a single free suffices. If it is
  // null, each frame prints as "?".
  std::unique_ptr<char *, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
  std::string message = "Backtrace:";
  // Frame 0 is this function.
  for (int i = 1; i < count; ++i) {
    message += "\n  ";
    message += symbols ? symbols.get()[i] : "?";
  }
  emit(__FILE__, __LINE__, __func__, std::move(message));
}

PimLogSink PimLog_setSink(PimLogSink sink) {
  LogState &state = logState();
  std::lock_guard lock(state.mutex);
  // After the swap the parameter holds the old sink. Delivery takes the same lock, so no other
  // thread is still inside that sink when it is returned.
  std::swap(state.sink, sink);
  return sink;
}
