#pragma once
// Reading the control and telemetry channels' JSON messages in tests.
//
//   EXPECT_EQ(pim::test::typeOf(message), "welcome");

#include <json-c/json.h>

#include <string>

namespace pim::test {

// The message's "type", or empty when it has none or isn't JSON.
inline std::string typeOf(const std::string &message) {
  json_object *object = json_tokener_parse(message.c_str());
  json_object *type = nullptr;
  std::string text = json_object_object_get_ex(object, "type", &type) ? json_object_get_string(type) : "";
  json_object_put(object);
  return text;
}

}  // namespace pim::test
