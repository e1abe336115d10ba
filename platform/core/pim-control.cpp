// pim-control: talks to a running composition over its control and telemetry endpoints.
#include <json-c/json.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/PimControlClient.h"

namespace {

// Goes to stdout with exit status 0 for --help, and to stderr below the error message with status
// 2 for a malformed command line.
const char *const usage =
    "Usage: pim-control --control ENDPOINT [--timeout SECONDS] COMMAND [ARGUMENTS]\n"
    "       pim-control --telemetry ENDPOINT [--timeout SECONDS] listen [COUNT]\n"
    "Commands:\n"
    "  stop                        stop the composition\n"
    "  pause, unpause              pause or resume its events\n"
    "  set PORT VALUE              set a port's value (its string form)\n"
    "  get PORT [FORM]             print a port's value; FORM: string (default), summary, interprocess\n"
    "  fire PORT                   fire a trigger port\n"
    "  watch PORT, unwatch PORT    start or stop data summaries for a port in telemetry\n"
    "  published                   list the published inputs: name, type, value, details\n"
    "  published-get NAME          print a published input's value\n"
    "  published-set NAME VALUE    set a published input's value\n"
    "  published-fire [NAME...]    fire an event through the published inputs\n"
    "  send JSON                   send a request as it is and print the reply\n"
    "  listen [COUNT]              print telemetry messages, one a line (COUNT of them, or until\n"
    "                              none came for the timeout when it is given)\n";

// Returns the exit status so that main can leave with `return usageError(...)`. Status 2 marks a
// bad command line; a failed request or a listen that ran dry gives 1.
int usageError(const std::string &message) {
  std::fprintf(stderr, "Error: %s\n%s", message.c_str(), usage);
  return 2;
}

// The caller owns the object and must release it with json_object_put; members added to it are
// released along with it.
json_object *request(const char *kind) {
  json_object *object = json_object_new_object();
  json_object_object_add(object, "request", json_object_new_string(kind));
  return object;
}

// Values travel as JSON strings even when they look like numbers: 5 is sent as "5".
void add(json_object *object, const char *key, const std::string &value) {
  json_object_object_add(object, key, json_object_new_string(value.c_str()));
}

// The pointer belongs to the object, so use it before the object is put. A missing key reads as
// "", which lets callers print optional members without checking.
const char *text(json_object *object, const char *key) {
  json_object *value = nullptr;
  return json_object_object_get_ex(object, key, &value) ? json_object_get_string(value) : "";
}

// Returns the exit status. A negative count means no limit: silence for the timeout then ends the
// listening normally, while with a count it is a failure.
int listen(const std::string &endpoint, double timeoutSeconds, long count) {
  PimTelemetryListener telemetry(endpoint);
  auto timeout = timeoutSeconds > 0 ? std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000))
                                    : std::chrono::milliseconds(-1);
  long received = 0;
  while (count < 0 || received < count) {
    // The timeout starts anew for each message, so it bounds the gap between messages and not the
    // whole run: 3 messages with a timeout of 2 seconds may take almost 6.
    auto message = telemetry.next(timeout);
    if (!message) {
      if (count < 0) return 0;
      std::fprintf(stderr, "Error: Only %ld of %ld telemetry messages came within %g seconds of each other.\n",
                   received, count, timeoutSeconds);
      return 1;
    }
    std::printf("%s\n", message->c_str());
    // Without the flush, output into a pipe would sit in stdio's buffer, and a reader would see
    // messages late.
    std::fflush(stdout);
    ++received;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string control, telemetry;
  double timeoutSeconds = -1;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    // Takes the word after the option and moves the loop's own index past it, so the value isn't
    // parsed again as an option or command word. The thrown string is caught below and becomes a
    // usage error.
    auto value = [&](const char *option) -> std::string {
      if (i + 1 >= argc) throw std::string("Option ") + option + " needs a value.";
      return argv[++i];
    };
    try {
      if (argument == "--help") {
        std::fputs(usage, stdout);
        return 0;
      } else if (argument == "--control") {
        control = value("--control");
      } else if (argument == "--telemetry") {
        telemetry = value("--telemetry");
      } else if (argument == "--timeout") {
        std::string seconds = value("--timeout");
        char *end = nullptr;
        timeoutSeconds = std::strtod(seconds.c_str(), &end);
        // A leftover character at end rejects input such as "5s" or "abc", where strtod stops
        // early.
        if (seconds.empty() || *end || timeoutSeconds <= 0)
          return usageError("The timeout must be a positive number of seconds, not '" + seconds + "'.");
      } else if (argument.rfind("--", 0) == 0 && words.empty()) {
        // Applies only before the command. Later words starting with "--" are kept as arguments,
        // so `set PORT --x` works, but the options matched above are recognised anywhere on the
        // line.
        return usageError("Unknown option '" + argument + "'.");
      } else {
        words.push_back(argument);
      }
    } catch (const std::string &message) {
      return usageError(message);
    }
  }
  if (words.empty()) return usageError("No command given.");
  const std::string command = words[0];
  const std::vector<std::string> arguments(words.begin() + 1, words.end());

  try {
    // Handled ahead of the table because it needs the telemetry endpoint and no control endpoint.
    if (command == "listen") {
      if (telemetry.empty()) return usageError("listen needs --telemetry ENDPOINT.");
      long count = -1;
      if (arguments.size() > 1) return usageError("listen takes at most a count.");
      if (arguments.size() == 1) {
        char *end = nullptr;
        count = std::strtol(arguments[0].c_str(), &end, 10);
        // An empty argument parses as 0 and is refused by the range check.
        if (*end || count <= 0) return usageError("The count must be a positive number, not '" + arguments[0] + "'.");
      }
      return listen(telemetry, timeoutSeconds, count);
    }

    if (control.empty()) return usageError(command + " needs --control ENDPOINT.");
    // Maps a command to its request name on the wire and the number of arguments it accepts, both
    // bounds included. A null request marks the command whose argument is already the whole
    // request.
    struct Shape {
      const char *command;
      const char *request;
      std::size_t minimum, maximum;
    };
    static const Shape shapes[] = {
        {"stop", "stop", 0, 0},
        {"pause", "pause", 0, 0},
        {"unpause", "unpause", 0, 0},
        {"set", "setPortValue", 2, 2},
        {"get", "getPortValue", 1, 2},
        {"fire", "fireTriggerPort", 1, 1},
        {"watch", "watch", 1, 1},
        {"unwatch", "unwatch", 1, 1},
        {"published", "listPublishedInputs", 0, 0},
        {"published-get", "getPublishedInputValue", 1, 1},
        {"published-set", "setPublishedInputValue", 2, 2},
        {"published-fire", "firePublishedInputs", 0, 1000},
        {"send", nullptr, 1, 1},
    };
    const Shape *shape = nullptr;
    for (const Shape &s : shapes)
      if (command == s.command) shape = &s;
    if (!shape) return usageError("Unknown command '" + command + "'.");
    if (arguments.size() < shape->minimum || arguments.size() > shape->maximum)
      return usageError("Wrong number of arguments for " + command + ".");

    std::string requestText;
    if (!shape->request) {
      requestText = arguments[0];
    } else {
      json_object *object = request(shape->request);
      // Positional arguments become named members: `set Count 5` gives
      // {"request":"setPortValue","port":"Count","value":"5"}. The argument counts checked above
      // make these indexes valid.
      if (command == "set" || command == "get" || command == "fire" || command == "watch" || command == "unwatch")
        add(object, "port", arguments[0]);
      if (command == "published-get" || command == "published-set") add(object, "name", arguments[0]);
      if (command == "set" || command == "published-set") add(object, "value", arguments[1]);
      if (command == "get" && arguments.size() == 2) add(object, "form", arguments[1]);
      if (command == "published-fire") {
        json_object *names = json_object_new_array();
        for (const std::string &name : arguments) json_object_array_add(names, json_object_new_string(name.c_str()));
        // Sent even when no names were given, as an empty array. The request object takes over the
        // array.
        json_object_object_add(object, "names", names);
      }
      // The returned text lives inside the object, so it is copied into requestText before the
      // put.
      requestText = json_object_to_json_string_ext(object, JSON_C_TO_STRING_PLAIN);
      json_object_put(object);
    }

    // Unlike listen, a request without --timeout still gets a limit: 10 seconds, or 10000 ms.
    auto timeout = std::chrono::milliseconds(static_cast<long>((timeoutSeconds > 0 ? timeoutSeconds : 10) * 1000));
    PimControlClient client(control, timeout);
    std::string replyText = client.request(requestText);
    // The raw reply is printed unexamined, so status 0 here means only that a reply came, even if
    // it reports an error.
    if (!shape->request) {
      std::printf("%s\n", replyText.c_str());
      return 0;
    }

    json_object *reply = json_tokener_parse(replyText.c_str());
    json_object *ok = nullptr;
    // Text that isn't JSON parses to null, which json_object_put below accepts.
    if (!reply || !json_object_object_get_ex(reply, "ok", &ok)) {
      std::fprintf(stderr, "Error: The reply isn't one of ours: %s\n", replyText.c_str());
      json_object_put(reply);
      return 1;
    }
    int status = 0;
    if (!json_object_get_boolean(ok)) {
      std::fprintf(stderr, "%s\n", text(reply, "error"));
      status = 1;
    } else if (command == "get" || command == "published-get") {
      std::printf("%s\n", text(reply, "value"));
    } else if (command == "published") {
      json_object *ports = nullptr;
      json_object_object_get_ex(reply, "ports", &ports);
      // A reply without "ports" leaves the pointer null and prints nothing. Elements are borrowed
      // from the array and aren't put one by one.
      for (std::size_t i = 0; ports && i < json_object_array_length(ports); ++i) {
        json_object *port = json_object_array_get_idx(ports, i);
        std::printf("%s\t%s\t%s\t%s\n", text(port, "name"), text(port, "type"), text(port, "value"),
                    text(port, "details"));
      }
    }
    // Comes after all printing, since the printed strings point into the reply.
    json_object_put(reply);
    return status;
  } catch (const PimControlError &error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
