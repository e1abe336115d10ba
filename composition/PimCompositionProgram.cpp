// The application's own start, before the runtime reads the command line: the identity its
// windows show the desktop, and the options that choose the audio input. The runtime finds
// pimProgramInit by name; these options are taken out of argv, as if never given.
#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "composition/PimCompositionOverrides.h"
#include "composition/desktop/PimAppIcon.h"
#include "node/pim.audio/PimAudio.h"
#include "platform/display/PimDisplayWindow.h"

namespace {

// The device description that --audio-input TEXT asks for: the device of that index, or the
// first whose model or name contains TEXT, as the receive node's device port matches them.
std::string describeInput(const std::string &text) {
  json_object *device = json_object_new_object();
  bool isIndex = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
  if (isIndex) {
    json_object_object_add(device, "id", json_object_new_int64(std::stoll(text)));
  } else if (!text.empty()) {
    json_object_object_add(device, "modelUid", json_object_new_string_len(text.data(), int(text.size())));
    json_object_object_add(device, "name", json_object_new_string_len(text.data(), int(text.size())));
  }
  std::string description = json_object_to_json_string_ext(device, JSON_C_TO_STRING_PLAIN);
  json_object_put(device);
  return description;
}

// One line a device: index, name and model, tab-separated.
void listInputs() {
  PimList_PimAudioInputDevice devices = PimAudio_getInputDevices();
  PimList_PimAudioInputDevice_retain(devices);
  uint64_t count = PimListGetCount_PimAudioInputDevice(devices);
  for (uint64_t i = 1; i <= count; ++i) {
    PimAudioInputDevice d = PimListGetValue_PimAudioInputDevice(devices, i);
    std::printf("%lld\t%s\t%s\n", static_cast<long long>(d.id), d.name ? d.name : "", d.modelUid ? d.modelUid : "");
  }
  std::fflush(stdout);
  PimList_PimAudioInputDevice_release(devices);
}

void setIdentity() {
  pim::display::ApplicationIdentity identity;
  identity.name = "pim-composition-4mk-ra-q";
  identity.className = "org.pim.Composition4mkRaQ";
  identity.icon.assign(std::begin(pimAppIcon), std::end(pimAppIcon));
  pim::display::setApplicationIdentity(std::move(identity));
}

}  // namespace

// Returns -1 to go on with the (shortened) command line, else the status to exit with.
extern "C" __attribute__((visibility("default"))) int pimProgramInit(int *argc, char **argv) {
  setIdentity();
  std::vector<char *> kept;
  bool list = false;
  std::optional<std::string> input;
  int i = 0;
  for (; i < *argc; ++i) {
    const char *a = argv[i];
    if (i > 0 && std::strcmp(a, "--") == 0) break;  // what follows is not options
    if (i > 0 && std::strcmp(a, "--list-audio-inputs") == 0) {
      list = true;
    } else if (i > 0 && std::strncmp(a, "--audio-input=", 14) == 0) {
      input = a + 14;
    } else if (i > 0 && std::strcmp(a, "--audio-input") == 0) {
      if (i + 1 >= *argc) {
        std::fprintf(stderr, "Error: --audio-input needs a device: a text of its name or model, or its index.\n");
        return 1;
      }
      input = argv[++i];
    } else {
      kept.push_back(argv[i]);
    }
  }
  for (; i < *argc; ++i) kept.push_back(argv[i]);
  for (std::size_t k = 0; k < kept.size(); ++k) argv[k] = kept[k];
  argv[kept.size()] = nullptr;
  *argc = int(kept.size());

  if (list) {
    listInputs();
    return 0;
  }
  if (input) pim::composition::setInitialValueOverride("ReceiveLiveAudio2:device", describeInput(*input));
  return -1;
}
