#pragma once
// The runtime core's log: one line per message on standard error.
//
//   PIM_LOG("Error: Couldn't open '%s'.", path);
//   if (PimIsDebugEnabled()) PIM_LOG("frame %d", n);

#include <functional>
#include <string>

extern "C" {

// Writes "<time> <file>:<line> <function>: <message>" to standard error.
void PimLog(const char *file, unsigned int line, const char *function, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// True when the environment variable PIM_DEBUG is set to anything but "" or "0".
bool PimIsDebugEnabled(void);

// Seconds on the monotonic clock; only differences are meaningful.
double PimLogGetTime(void);

// Seconds since the process started.
double PimLogGetElapsedTime(void);

// Logs the calling thread's stack.
void PimLog_backtrace(void);
}

#define PIM_LOG(...) PimLog(__FILE__, __LINE__, __func__, __VA_ARGS__)
#define PIM_DEBUG_LOG(...)                                                                         \
  do {                                                                                             \
    if (PimIsDebugEnabled()) PIM_LOG(__VA_ARGS__);                                                 \
  } while (0)

struct PimLogRecord {
  const char *file;  // the path as the caller gave it
  unsigned int line;
  const char *function;
  std::string message;  // the formatted message alone
  std::string text;     // the whole line as written to standard error, without the line feed
};

using PimLogSink = std::function<void(const PimLogRecord &)>;

// Sends every record to the sink in place of standard error; an empty sink restores
// standard error. Returns the sink it replaces. Sinks are called under the log's lock.
PimLogSink PimLog_setSink(PimLogSink sink);
