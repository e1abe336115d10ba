/*
 * Intercepts the composition's report calls, stores each report in one process-wide list and then
 * passes the same arguments on to the real call. The names follow the linker's wrap convention:
 * calls to a symbol land in its __wrap_ version, and __real_ reaches the wrapped one. One mutex
 * guards the reports, the finished counters and the watched ports, because worker threads report
 * while a test thread reads. The question whether a port's data should be sent is answered from
 * the watched set alone and is not passed on.
 */
#include "tests/composition/PimTelemetryRecorder.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "platform/core/PimRuntimeCore.h"

namespace pim::test {
namespace {

struct State {
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<Report> reports;
  // Kept per id as well as in total, so a double report is visible: event 7 finished twice gives
  // finishedIds[7] == 2 and adds 2 to finishedCount.
  std::map<uint64_t, int> finishedIds;
  std::size_t finishedCount = 0;
  std::set<std::string> watched;
};
State &state() {
  static State s;
  return s;
}

void add(Report report) {
  State &s = state();
  std::lock_guard guard(s.mutex);
  if (report.type == "eventFinished") {
    ++s.finishedIds[report.eventId];
    ++s.finishedCount;
    // Waiters are woken while the mutex is still held, so none can return before the report has
    // also been pushed to the list below.
    s.finished.notify_all();
  }
  s.reports.push_back(std::move(report));
}

// Keeps "no summary was sent" (null) apart from a summary that is an empty text.
std::optional<std::string> text(const char *summary) {
  return summary ? std::optional<std::string>(summary) : std::nullopt;
}

}  // namespace

namespace Recorder {

// Watched ports survive a clear. An event still running now will count towards the next wait when
// it finishes.
void clear() {
  std::lock_guard guard(state().mutex);
  state().reports.clear();
  state().finishedIds.clear();
  state().finishedCount = 0;
}

std::vector<Report> reports() {
  std::lock_guard guard(state().mutex);
  return state().reports;
}

std::size_t count(const std::string &type, const std::string &subject) {
  std::lock_guard guard(state().mutex);
  std::size_t n = 0;
  // An empty subject matches every subject; each matching report adds 1.
  for (const Report &r : state().reports) n += r.type == type && (subject.empty() || r.subject == subject);
  return n;
}

bool waitForFinished(std::size_t events) {
  std::unique_lock guard(state().mutex);
  // The condition is checked before sleeping, so a wait that starts after the events finished
  // returns at once. False means that the minute ran out.
  return state().finished.wait_for(guard, std::chrono::minutes(1), [&] { return state().finishedCount >= events; });
}

std::vector<std::pair<uint64_t, int>> finishedCounts() {
  std::lock_guard guard(state().mutex);
  return {state().finishedIds.begin(), state().finishedIds.end()};
}

void watch(const std::string &portIdentifier) {
  std::lock_guard guard(state().mutex);
  state().watched.insert(portIdentifier);
}

void unwatchAll() {
  std::lock_guard guard(state().mutex);
  state().watched.clear();
}

}  // namespace Recorder
}  // namespace pim::test

using pim::test::add;
using pim::test::Report;

// ---- the wrapped report calls

extern "C" {

void __real_pimSendEventFinished(PimCompositionState *, uint64_t);
void __real_pimSendEventDropped(PimCompositionState *, const char *);
void __real_pimSendNodeExecutionStarted(PimCompositionState *, const char *);
void __real_pimSendNodeExecutionFinished(PimCompositionState *, const char *);
void __real_pimSendInputPortsUpdated(PimCompositionState *, const char *, bool, bool, const char *);
void __real_pimSendOutputPortsUpdated(PimCompositionState *, const char *, bool, bool, const char *);
void __real_pimSendPublishedOutputPortsUpdated(PimCompositionState *, const char *, bool, const char *);
void __real_pimLockNodes(PimCompositionState *, unsigned long *, unsigned long, uint64_t);

void __wrap_pimSendEventFinished(PimCompositionState *state, uint64_t eventId) {
  // Recorded before forwarding, so a waiting test can wake up before the real call has run.
  add({"eventFinished", "", false, false, std::nullopt, eventId});
  __real_pimSendEventFinished(state, eventId);
}
void __wrap_pimSendEventDropped(PimCompositionState *state, const char *port) {
  add({.type = "eventDropped", .subject = port});
  __real_pimSendEventDropped(state, port);
}
void __wrap_pimSendNodeExecutionStarted(PimCompositionState *state, const char *node) {
  add({.type = "nodeExecutionStarted", .subject = node});
  __real_pimSendNodeExecutionStarted(state, node);
}
void __wrap_pimSendNodeExecutionFinished(PimCompositionState *state, const char *node) {
  add({.type = "nodeExecutionFinished", .subject = node});
  __real_pimSendNodeExecutionFinished(state, node);
}
void __wrap_pimSendInputPortsUpdated(PimCompositionState *state, const char *port, bool event, bool data,
                                     const char *summary) {
  add({"inputPortUpdated", port, event, data, pim::test::text(summary)});
  __real_pimSendInputPortsUpdated(state, port, event, data, summary);
}
void __wrap_pimSendOutputPortsUpdated(PimCompositionState *state, const char *port, bool event, bool data,
                                      const char *summary) {
  add({"outputPortUpdated", port, event, data, pim::test::text(summary)});
  __real_pimSendOutputPortsUpdated(state, port, event, data, summary);
}
void __wrap_pimSendPublishedOutputPortsUpdated(PimCompositionState *state, const char *port, bool data,
                                               const char *summary) {
  add({"publishedOutputPortUpdated", port, false, data, pim::test::text(summary)});
  __real_pimSendPublishedOutputPortsUpdated(state, port, data, summary);
}
bool __wrap_pimShouldSendPortDataTelemetry(PimCompositionState *, const char *port) {
  // Only ports passed to watch() get true, and a null port gets false. Reading the set takes the
  // same mutex as add, so this must not be called with it held.
  std::lock_guard guard(pim::test::state().mutex);
  return port && pim::test::state().watched.count(port);
}
void __wrap_pimLockNodes(PimCompositionState *state, unsigned long *nodes, unsigned long count, uint64_t eventId) {
  // Recorded before the lock is requested, so the report exists even while the call below is still
  // blocked.
  add({"lockNodes", std::to_string(count), false, false, std::nullopt, eventId});
  __real_pimLockNodes(state, nodes, count, eventId);
}
}
