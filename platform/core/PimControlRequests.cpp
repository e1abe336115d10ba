// The requests of the control channel: one JSON object in, one JSON object out.
#include <dlfcn.h>
#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/PimCompositionState.h"
#include "platform/core/PimContext.h"
#include "platform/core/PimRuntimeState.h"

namespace {

using JsonPointer = std::unique_ptr<json_object, decltype(&json_object_put)>;

JsonPointer makeReply() {
  JsonPointer reply(json_object_new_object(), json_object_put);
  json_object_object_add(reply.get(), "ok", json_object_new_boolean(true));
  return reply;
}

std::string text(const JsonPointer &reply) { return json_object_to_json_string_ext(reply.get(), JSON_C_TO_STRING_PLAIN); }

std::string errorReply(const std::string &message) {
  JsonPointer reply(json_object_new_object(), json_object_put);
  json_object_object_add(reply.get(), "ok", json_object_new_boolean(false));
  json_object_object_add(reply.get(), "error", json_object_new_string(message.c_str()));
  return text(reply);
}

std::string okReply() { return text(makeReply()); }

std::string valueReply(const char *value) {
  JsonPointer reply = makeReply();
  json_object_object_add(reply.get(), "value", json_object_new_string(value ? value : ""));
  return text(reply);
}

// The string member `key`, or null when it is missing or not a string.
const char *member(json_object *request, const char *key) {
  json_object *value = nullptr;
  if (!json_object_object_get_ex(request, key, &value) || !json_object_is_type(value, json_type_string)) return nullptr;
  return json_object_get_string(value);
}

std::string missing(const char *request, const char *key) {
  return std::string("Error: The request '") + request + "' needs a text '" + key + "'.";
}

// The published-port functions that the composition exports.
struct PublishedPorts {
  int (*count)(void) = nullptr;
  char **(*names)(void) = nullptr;
  char **(*types)(void) = nullptr;
  char **(*details)(void) = nullptr;
  char *(*getValue)(char *, int) = nullptr;
  void (*setValue)(char *, char *) = nullptr;
  void (*fire)(char **, int) = nullptr;

  explicit PublishedPorts(void *handle) {
    count = reinterpret_cast<int (*)(void)>(dlsym(handle, "getPublishedInputPortCount"));
    names = reinterpret_cast<char **(*)(void)>(dlsym(handle, "getPublishedInputPortNames"));
    types = reinterpret_cast<char **(*)(void)>(dlsym(handle, "getPublishedInputPortTypes"));
    details = reinterpret_cast<char **(*)(void)>(dlsym(handle, "getPublishedInputPortDetails"));
    getValue = reinterpret_cast<char *(*)(char *, int)>(dlsym(handle, "getPublishedInputPortValue"));
    setValue = reinterpret_cast<void (*)(char *, char *)>(dlsym(handle, "setPublishedInputPortValue"));
    fire = reinterpret_cast<void (*)(char **, int)>(dlsym(handle, "firePublishedInputPortEvent"));
  }
  bool complete() const { return count && names && types && details && getValue && setValue && fire; }
  bool has(const char *name) const {
    int n = count();
    char **all = names();
    for (int i = 0; i < n; ++i)
      if (std::strcmp(all[i], name) == 0) return true;
    return false;
  }
};

// A composition state for one request, freed when the request ends.
struct RequestState {
  PimCompositionState *state;
  explicit RequestState(PimRuntimeState *runtime) : state(pimCreateCompositionState(runtime, "Top")) {}
  ~RequestState() { pimFreeCompositionState(state); }
};

}  // namespace

std::string PimRuntimeState::handleControlRequest(const std::string &requestText) {
  JsonPointer parsed(json_tokener_parse(requestText.c_str()), json_object_put);
  json_object *request = parsed.get();
  if (!request || !json_object_is_type(request, json_type_object))
    return errorReply("Error: The request isn't a JSON object.");
  const char *kind = member(request, "request");
  if (!kind) return errorReply("Error: The request has no text 'request'.");
  std::string name = kind;

  // Requests that don't reach into the composition.
  if (name == "stop") {
    requestStopFromOutside();
    return okReply();
  }
  if (name == "pause" || name == "unpause") {
    setPaused(name == "pause");
    return okReply();
  }

  static const char *const known[] = {"setPortValue",       "getPortValue",           "fireTriggerPort",
                                      "watch",              "unwatch",                "listPublishedInputs",
                                      "getPublishedInputValue", "setPublishedInputValue", "firePublishedInputs"};
  bool isKnown = false;
  for (const char *k : known) isKnown = isKnown || name == k;
  if (!isKnown) return errorReply("Error: Unknown request '" + name + "'.");

  if (!beginCompositionRequest()) return errorReply("Error: The composition isn't running.");
  struct End {
    PimRuntimeState *self;
    ~End() { self->endCompositionRequest(); }
  } end{this};
  RequestState scope(this);
  PimCompositionState *state = scope.state;

  if (name == "setPortValue" || name == "getPortValue" || name == "fireTriggerPort" || name == "watch" ||
      name == "unwatch") {
    const char *port = member(request, "port");
    if (!port) return errorReply(missing(kind, "port"));
    const PimComposition::PortAddress *address = composition_.findPort(port);
    if (!address) return errorReply(std::string("Error: No port named '") + port + "'.");
    const PimComposition::Node *node = composition_.node(address->node);

    if (name == "watch") {
      telemetry_.watch(port);
      return okReply();
    }
    if (name == "unwatch") {
      telemetry_.unwatch(port);
      return okReply();
    }
    if (name == "fireTriggerPort") {
      PimPortContext *context = pimGetNodeContextPortContext(node->context, address->port);
      if (!context || !pimGetPortContextTriggerQueue(context))
        return errorReply(std::string("Error: Port '") + port + "' isn't a trigger port.");
      node->callbacks.fireTriggerPortEvent(state, port);
      return okReply();
    }
    if (!composition_.portData(*address)) return errorReply(std::string("Error: Port '") + port + "' carries no data.");
    if (name == "setPortValue") {
      const char *value = member(request, "value");
      if (!value) return errorReply(missing(kind, "value"));
      node->callbacks.setPortValue(state, port, value, 1, 1, 1, 1, 1);
      return okReply();
    }
    const char *form = member(request, "form");
    int formNumber = 1;
    if (form) {
      if (std::strcmp(form, "summary") == 0) formNumber = 0;
      else if (std::strcmp(form, "string") == 0) formNumber = 1;
      else if (std::strcmp(form, "interprocess") == 0) formNumber = 2;
      else return errorReply(std::string("Error: Unknown form '") + form + "': use summary, string or interprocess.");
    }
    char *value = node->callbacks.getPortValue(state, port, formNumber, 1);
    std::string reply = valueReply(value);
    std::free(value);
    return reply;
  }

  PublishedPorts published(executableHandle_ ? executableHandle_ : RTLD_DEFAULT);
  if (!published.complete()) return errorReply("Error: The composition has no published ports.");

  if (name == "listPublishedInputs") {
    JsonPointer reply = makeReply();
    json_object *ports = json_object_new_array();
    int count = published.count();
    char **names = published.names(), **types = published.types(), **details = published.details();
    for (int i = 0; i < count; ++i) {
      json_object *port = json_object_new_object();
      json_object_object_add(port, "name", json_object_new_string(names[i]));
      json_object_object_add(port, "type", json_object_new_string(types[i]));
      json_object_object_add(port, "details", json_object_new_string(details[i]));
      char *value = published.getValue(names[i], 0);
      json_object_object_add(port, "value", json_object_new_string(value ? value : ""));
      std::free(value);
      json_object_array_add(ports, port);
    }
    json_object_object_add(reply.get(), "ports", ports);
    return text(reply);
  }
  if (name == "firePublishedInputs") {
    json_object *list = nullptr;
    if (!json_object_object_get_ex(request, "names", &list) || !json_object_is_type(list, json_type_array))
      return errorReply("Error: The request 'firePublishedInputs' needs a list 'names'.");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < json_object_array_length(list); ++i) {
      json_object *entry = json_object_array_get_idx(list, i);
      if (!json_object_is_type(entry, json_type_string))
        return errorReply("Error: The names of 'firePublishedInputs' must be texts.");
      if (!published.has(json_object_get_string(entry)))
        return errorReply(std::string("Error: No published input named '") + json_object_get_string(entry) + "'.");
      names.emplace_back(json_object_get_string(entry));
    }
    std::vector<char *> pointers;
    for (std::string &n : names) pointers.push_back(n.data());
    published.fire(pointers.data(), static_cast<int>(pointers.size()));
    return okReply();
  }
  const char *portName = member(request, "name");
  if (!portName) return errorReply(missing(kind, "name"));
  if (!published.has(portName)) return errorReply(std::string("Error: No published input named '") + portName + "'.");
  std::string nameCopy = portName;
  if (name == "getPublishedInputValue") {
    char *value = published.getValue(nameCopy.data(), 0);
    std::string reply = valueReply(value);
    std::free(value);
    return reply;
  }
  const char *value = member(request, "value");
  if (!value) return errorReply(missing(kind, "value"));
  std::string valueCopy = value;
  published.setValue(nameCopy.data(), valueCopy.data());
  return okReply();
}
