// Fuzzes the control channel's requests: the test composition runs in this process, and each
// input goes to it as one request over the real socket. The reply must be a JSON object saying
// whether it went well. Termination stays off, so a stop request only waits, and the
// composition keeps answering.
#include <dlfcn.h>
#include <json-c/json.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/PimControlClient.h"
#include "platform/core/PimRuntimeState.h"
#include "runtime/PimRuntime.h"
#include "tests/fuzz/PimFuzzLog.h"

namespace {

struct Running {
  std::string folder;
  PimRuntimeState *state = nullptr;
  std::unique_ptr<PimControlClient> client;
};

Running *running = nullptr;

void stopRunning() {
  running->client.reset();
  running->state->enableTermination();
  running->state->stopCompositionAsOrderedByComposition();
  while (!running->state->isStopped()) usleep(1000);
  running->state->fini();
  delete running->state;
  pimRuntimeState = nullptr;
  std::filesystem::remove_all(running->folder);
  delete running;
  running = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  pim::fuzz::dropLogUnlessAsked();
  running = new Running;
  std::string pattern = (std::filesystem::temp_directory_path() / "pim-fuzz-control-XXXXXX").string();
  running->folder = mkdtemp(pattern.data());
  const std::string control = "ipc://" + running->folder + "/control";
  const std::string telemetry = "ipc://" + running->folder + "/telemetry";
  running->state = new PimRuntimeState;
  pimRuntimeState = running->state;
  running->state->init(nullptr, control.c_str(), telemetry.c_str(), false, 0, -1, false, "", dlopen(nullptr, RTLD_NOW));
  running->state->disableTermination();
  running->state->startComposition();
  running->client = std::make_unique<PimControlClient>(control);
  std::atexit(stopRunning);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // No reply within the client's timeout throws, and an uncaught throw is a finding.
  std::string reply = running->client->request(std::string(reinterpret_cast<const char *>(data), size));
  json_object *parsed = json_tokener_parse(reply.c_str());
  json_object *ok = nullptr;
  if (!json_object_is_type(parsed, json_type_object) || !json_object_object_get_ex(parsed, "ok", &ok) ||
      !json_object_is_type(ok, json_type_boolean))
    std::abort();
  json_object_put(parsed);
  return 0;
}
