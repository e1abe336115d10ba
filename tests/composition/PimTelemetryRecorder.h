#pragma once
// Records what the composition reports to the runtime core's telemetry, in this process: the
// test program is linked with the report calls wrapped (pim_wrap_telemetry), so each report is
// recorded before it goes on to the runtime core. Watched ports are the recorder's own.
//
//   pim::test::Recorder::clear();  fire();  pim::test::Recorder::waitForFinished(1);
//   EXPECT_EQ(pim::test::Recorder::count("eventFinished"), 1);

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pim::test {

struct Report {
  std::string type;     // eventFinished, eventDropped, nodeExecutionStarted, inputPortUpdated, lockNodes, ...
  std::string subject;  // the port or node; for lockNodes the node count
  bool event = false, data = false;
  std::optional<std::string> summary;
  uint64_t eventId = 0;
};

namespace Recorder {
void clear();
std::vector<Report> reports();
std::size_t count(const std::string &type, const std::string &subject = "");
// Waits (at most a minute) until that many events were reported finished since the last clear.
bool waitForFinished(std::size_t events);
// How often each event id was reported finished.
std::vector<std::pair<uint64_t, int>> finishedCounts();
void watch(const std::string &portIdentifier);
void unwatchAll();
}  // namespace Recorder

}  // namespace pim::test
