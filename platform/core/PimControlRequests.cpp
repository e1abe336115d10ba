// The requests of the control channel: one JSON object in, one JSON object out.
#include <dlfcn.h>
#include <json-c/json.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/PimCompositionState.h"
#include "platform/core/PimContext.h"
#include "platform/core/PimRuntimeState.h"

namespace {

using JsonPointer = std::unique_ptr<json_object, decltype(&json_object_put)>;

// Adding a member hands its ownership to the object, so releasing the reply also releases
// everything added to it.
JsonPointer makeReply() {
  JsonPointer reply(json_object_new_object(), json_object_put);
  json_object_object_add(reply.get(), "ok", json_object_new_boolean(true));
  return reply;
}

// The serialised text belongs to the JSON object; returning a std::string copies it before the
// reply is released.
std::string text(const JsonPointer &reply) { return json_object_to_json_string_ext(reply.get(), JSON_C_TO_STRING_PLAIN); }

// The message goes through the JSON library, so quotes and control characters in an echoed name
// are escaped.
std::string errorReply(const std::string &message) {
  JsonPointer reply(json_object_new_object(), json_object_put);
  json_object_object_add(reply.get(), "ok", json_object_new_boolean(false));
  json_object_object_add(reply.get(), "error", json_object_new_string(message.c_str()));
  return text(reply);
}

std::string okReply() { return text(makeReply()); }

// The text with every byte that isn't part of well-formed UTF-8 replaced by U+FFFD, so that
// replies stay valid JSON for strict readers.
std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The leading bits of the first byte give the sequence length: 0xC3 gives 2, 0xE2 gives 3,
    // 0xF0 gives 4. A stray continuation byte such as 0x80 gives 0 and is rejected.
    std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    bool ok = length > 0 && i + length <= text.size();
    uint32_t code = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
    // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes (3 << 6) | 0x29 =
    // 0xE9. The loop stops at the first byte that isn't a continuation.
    for (std::size_t k = 1; ok && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      ok = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF aren't UTF-8 either.
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by length and holds the smallest code that needs it: C0 80 decodes to
    // 0, below 0x80, so it is refused as overlong.
    ok = ok && code >= least[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (ok) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      // Only one byte is skipped, so valid text right after a broken sequence survives: C3 41
      // becomes U+FFFD followed by "A".
      ++i;
    }
  }
  return out;
}

// A name from the request as it appears in an error: at most this many bytes of it, cut at a
// character boundary, so that a huge name isn't sent back whole.
constexpr std::size_t maxEcho = 200;
std::string echo(std::string_view text) {
  if (text.size() <= maxEcho) return validUtf8(text);
  // text[end] is the first byte left out. If it continues a character, the cut moves back to that
  // character's start: a two-byte character at 199 and 200 leaves 199 bytes.
  std::size_t end = maxEcho;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return validUtf8(text.substr(0, end)) + "...";
}

// A null value is sent as an empty text, so callers can pass on a getter's result unchecked.
std::string valueReply(const char *value) {
  JsonPointer reply = makeReply();
  std::string safe = validUtf8(value ? value : "");
  json_object_object_add(reply.get(), "value", json_object_new_string_len(safe.data(), int(safe.size())));
  return text(reply);
}

// The string member `key`, or null when it is missing or not a string. A string that holds a
// NUL would be read as shorter than it is: it sets `hasNul` and counts as missing.
const char *member(json_object *request, const char *key, bool *hasNul = nullptr) {
  // The returned pointer belongs to the request object and is valid only while that lives.
  // `hasNul` is only ever set, so the caller must start it as false.
  json_object *value = nullptr;
  if (!json_object_object_get_ex(request, key, &value) || !json_object_is_type(value, json_type_string)) return nullptr;
  const char *text = json_object_get_string(value);
  if (std::strlen(text) != std::size_t(json_object_get_string_len(value))) {
    if (hasNul) *hasNul = true;
    return nullptr;
  }
  return text;
}

std::string missing(const char *request, const char *key) {
  return std::string("Error: The request '") + request + "' needs a text '" + key + "'.";
}

std::string nulInside(const char *key) { return std::string("Error: The text '") + key + "' holds a NUL character."; }

// The string member `key` of the request, or an error reply in `error`.
const char *required(json_object *request, const char *kind, const char *key, std::string *error) {
  // On failure `error` receives a finished JSON reply, not a bare message, so callers return it
  // unchanged.
  bool hasNul = false;
  const char *text = member(request, key, &hasNul);
  if (!text) *error = errorReply(hasNul ? nulInside(key) : missing(kind, key));
  return text;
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
    // dlsym gives null for a symbol that isn't there, so `complete` must be true before any of
    // these pointers is called, including through `has`.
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

// Checks run from cheap to deep: the JSON form, then the request name, then whether the
// composition accepts a request, and last the named port and its arguments. Every failure comes
// back as a reply with "ok" false and an "error" text, so the caller has something to send either
// way.
std::string PimRuntimeState::handleControlRequest(const std::string &requestText) {
  // Parsed by length (a NUL byte ends nothing), as UTF-8, and whole: bytes after the object
  // would otherwise go unnoticed.
  std::unique_ptr<json_tokener, decltype(&json_tokener_free)> tokener(json_tokener_new(), json_tokener_free);
  json_tokener_set_flags(tokener.get(), JSON_TOKENER_VALIDATE_UTF8);
  JsonPointer parsed(json_tokener_parse_ex(tokener.get(), requestText.data(), int(requestText.size())),
                     json_object_put);
  // This comes before the object check because a failed parse also yields null, and invalid UTF-8
  // would then be reported as a missing object.
  if (json_tokener_get_error(tokener.get()) == json_tokener_error_parse_utf8_string)
    return errorReply("Error: The request isn't valid UTF-8.");
  json_object *request = parsed.get();
  if (!request || !json_object_is_type(request, json_type_object))
    return errorReply("Error: The request isn't a JSON object.");
  // Scanning resumes where the parser stopped: a trailing newline passes, while a second object or
  // a stray letter is refused.
  for (std::size_t end = json_tokener_get_parse_end(tokener.get()); end < requestText.size(); ++end)
    if (!std::isspace(static_cast<unsigned char>(requestText[end])))
      return errorReply("Error: The request has more after its JSON object.");
  bool hasNul = false;
  const char *kind = member(request, "request", &hasNul);
  if (hasNul) return errorReply(nulInside("request"));
  if (!kind) return errorReply("Error: The request has no text 'request'.");
  std::string name = kind;
  std::string error;

  // Requests that don't reach into the composition.
  if (name == "stop") {
    // Stop and pause are answered before beginCompositionRequest, so they don't depend on its
    // accepting the request.
    requestStopFromOutside();
    return okReply();
  }
  if (name == "pause" || name == "unpause") {
    setPaused(name == "pause");
    return okReply();
  }

  // Names are checked before the composition is entered, so an unknown one gets its own error even
  // when nothing runs. A new request needs both an entry here and a branch below: a listed name
  // without a branch would fall through to the code that sets a published input.
  static const char *const known[] = {"setPortValue",       "getPortValue",           "fireTriggerPort",
                                      "watch",              "unwatch",                "listPublishedInputs",
                                      "getPublishedInputValue", "setPublishedInputValue", "firePublishedInputs"};
  bool isKnown = false;
  for (const char *k : known) isKnown = isKnown || name == k;
  if (!isKnown) return errorReply("Error: Unknown request '" + echo(name) + "'.");

  if (!beginCompositionRequest()) return errorReply("Error: The composition isn't running.");
  // Pairs every successful begin with an end on each return path; a refused begin has already
  // returned. `scope` is declared after `end`, so it is destroyed first and the composition state
  // is freed before the request ends.
  struct End {
    PimRuntimeState *self;
    ~End() { self->endCompositionRequest(); }
  } end{this};
  RequestState scope(this);
  PimCompositionState *state = scope.state;

  if (name == "setPortValue" || name == "getPortValue" || name == "fireTriggerPort" || name == "watch" ||
      name == "unwatch") {
    const char *port = required(request, kind, "port", &error);
    if (!port) return error;
    const PimRuntimeComposition::PortAddress *address = composition_.findPort(port);
    if (!address) return errorReply("Error: No port named '" + echo(port) + "'.");
    const PimRuntimeComposition::Node *node = composition_.node(address->node);

    // Watching only changes the telemetry's list, but the port must exist; it may be one without
    // data, as that check comes later.
    if (name == "watch") {
      telemetry_.watch(port);
      return okReply();
    }
    if (name == "unwatch") {
      telemetry_.unwatch(port);
      return okReply();
    }
    if (name == "fireTriggerPort") {
      // A port counts as a trigger when its context has a queue, which pimCreatePortContext makes
      // for trigger ports only.
      PimPortContext *context = pimGetNodeContextPortContext(node->context, address->port);
      if (!context || !pimGetPortContextTriggerQueue(context))
        return errorReply(std::string("Error: Port '") + port + "' isn't a trigger port.");
      node->callbacks.fireTriggerPortEvent(state, port);
      return okReply();
    }
    if (!composition_.portData(*address)) return errorReply(std::string("Error: Port '") + port + "' carries no data.");
    if (name == "setPortValue") {
      const char *value = required(request, kind, "value", &error);
      if (!value) return error;
      node->callbacks.setPortValue(state, port, value, 1, 1, 1, 1, 1);
      return okReply();
    }
    json_object *formValue = nullptr;
    const char *form = nullptr;
    // A "form" of JSON null counts as absent and falls back to the string form, number 1; a number
    // or a list is an error.
    if (json_object_object_get_ex(request, "form", &formValue) && formValue) {
      form = member(request, "form", &hasNul);
      if (!form)
        return errorReply(hasNul ? nulInside("form")
                                 : "Error: The 'form' of 'getPortValue' must be a text: summary, string or interprocess.");
    }
    int formNumber = 1;
    if (form) {
      if (std::strcmp(form, "summary") == 0) formNumber = 0;
      else if (std::strcmp(form, "string") == 0) formNumber = 1;
      else if (std::strcmp(form, "interprocess") == 0) formNumber = 2;
      else return errorReply("Error: Unknown form '" + echo(form) + "': use summary, string or interprocess.");
    }
    // The caller owns the returned text. It is copied into the reply before being freed, and a
    // null result passes through both steps.
    char *value = node->callbacks.getPortValue(state, port, formNumber, 1);
    std::string reply = valueReply(value);
    std::free(value);
    return reply;
  }

  // Without a handle of its own for the composition, the lookup searches the symbols already
  // loaded into the process.
  PublishedPorts published(executableHandle_ ? executableHandle_ : RTLD_DEFAULT);
  if (!published.complete()) return errorReply("Error: The composition has no published ports.");

  if (name == "listPublishedInputs") {
    JsonPointer reply = makeReply();
    json_object *ports = json_object_new_array();
    int count = published.count();
    // The three arrays run in parallel: index i describes the same port in each, and `count`
    // bounds them all.
    char **names = published.names(), **types = published.types(), **details = published.details();
    for (int i = 0; i < count; ++i) {
      json_object *port = json_object_new_object();
      json_object_object_add(port, "name", json_object_new_string(names[i]));
      json_object_object_add(port, "type", json_object_new_string(types[i]));
      json_object_object_add(port, "details", json_object_new_string(details[i]));
      char *value = published.getValue(names[i], 0);
      // The JSON string copies its text, so the fetched value can be freed right after.
      json_object_object_add(port, "value", json_object_new_string(validUtf8(value ? value : "").c_str()));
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
    // All names are checked before any port fires, so one bad name in the list means that nothing
    // fires.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < json_object_array_length(list); ++i) {
      json_object *entry = json_object_array_get_idx(list, i);
      if (!json_object_is_type(entry, json_type_string))
        return errorReply("Error: The names of 'firePublishedInputs' must be texts.");
      if (std::strlen(json_object_get_string(entry)) != std::size_t(json_object_get_string_len(entry)))
        return errorReply(nulInside("names"));
      if (!published.has(json_object_get_string(entry)))
        return errorReply("Error: No published input named '" + echo(json_object_get_string(entry)) + "'.");
      names.emplace_back(json_object_get_string(entry));
    }
    std::vector<char *> pointers;
    // Pointers are taken only once `names` is complete, since growing the vector can move its
    // strings and leave earlier pointers dangling.
    for (std::string &n : names) pointers.push_back(n.data());
    published.fire(pointers.data(), static_cast<int>(pointers.size()));
    return okReply();
  }
  const char *portName = required(request, kind, "name", &error);
  if (!portName) return error;
  if (!published.has(portName)) return errorReply("Error: No published input named '" + echo(portName) + "'.");
  // The exported functions take non-const char pointers, so they get a private copy instead of the
  // parsed request's own text.
  std::string nameCopy = portName;
  if (name == "getPublishedInputValue") {
    char *value = published.getValue(nameCopy.data(), 0);
    std::string reply = valueReply(value);
    std::free(value);
    return reply;
  }
  // Only setPublishedInputValue is left here, as the other known names have returned.
  const char *value = required(request, kind, "value", &error);
  if (!value) return error;
  std::string valueCopy = value;
  published.setValue(nameCopy.data(), valueCopy.data());
  return okReply();
}
