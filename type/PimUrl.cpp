/*
 * Turns loose text (URLs, absolute, relative or "~" paths) into escaped URLs, and takes URLs apart
 * into components, POSIX paths and file names. Normalisation first decodes file URLs to plain
 * paths, picks a location on disk, and escapes once at the end, so that nothing is escaped twice.
 * Splitting relies on http-parser, with workarounds for URLs it refuses. The only changeable
 * shared state is a pair of atomic function pointers that supply the working directory and
 * executable path; relative paths depend on both.
 */
#include "type/PimUrl.h"

#include <http_parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"
#include "type/PimInteger.h"
#include "type/PimOsStatus.h"
#include "type/PimTypeFamily.h"
#include "type/PimUrlEnvironment.h"
#include "type/list/PimList_PimUrl.h"

const char *PimUrl__moduleDetails =
    "{ \"title\" : \"URL\", \"description\" : \"Uniform Resource Locator.\", \"keywords\" : [ \"link\" ], "
    "\"version\" : \"1.0.0\", \"dependencies\" : [ \"CoreServices.framework\", \"PimInteger\", \"PimOsStatus\", "
    "\"PimText\", \"PimUrlParser\" ] }";

namespace {

// Stands in for ":" in decoded file paths and is turned back when escaping. A file URL holding
// "a%3Ab" gives a path with this character between a and b, and escapedPath makes "a%3Ab" of it
// again.
constexpr std::string_view colonSubstitute = "\xEA\x9E\x89";  // U+A789 MODIFIER LETTER COLON

// --- the application shell's answers ---

std::string processWorkingDirectory() {
  // With a null buffer getcwd allocates one of the right size, which has to be released with free.
  std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0), &std::free);
  return path ? path.get() : "";
}

// readlink into a buffer that grows until the path fits.
std::string processExecutablePath() {
  // readlink cuts a long path silently and adds no terminator. A length equal to the buffer size
  // may therefore mean a cut path, so only a shorter result is accepted and the buffer doubles
  // otherwise, up to 65536 bytes.
  for (std::size_t size = 256; size <= 65536; size *= 2) {
    std::string path(size, '\0');
    ssize_t length = readlink("/proc/self/exe", path.data(), size);
    if (length < 0) break;
    if (static_cast<std::size_t>(length) < size) return path.substr(0, static_cast<std::size_t>(length));
  }
  PIM_LOG("Error: Couldn't read the path of the application's executable.");
  return "";
}

// Atomic because PimUrlEnvironment_set may replace these while another thread is normalising.
// Neither is ever null, so callers load and call without a check.
std::atomic<std::string (*)()> workingDirectoryAnswer{processWorkingDirectory};
std::atomic<std::string (*)()> executablePathAnswer{processExecutablePath};

// --- bytes ---

std::string_view viewOf(const char *text) { return text ? std::string_view(text) : std::string_view(); }

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Resolves symbolic links, "." and "..". realpath needs the path to exist, so a missing one gives
// no value and the caller chooses the fallback.
std::optional<std::string> canonical(const std::string &path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::string environment(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

// The per-user temporary folder, without a trailing "/".
std::string temporaryFolder() {
  std::string folder = environment("TMPDIR");
  if (folder.empty()) folder = "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Any character but a hex digit counts 0.
int hexValue(char c) { return PimInteger_makeFromHexByte(c); }

// "%" and two hex digits become their byte; a "%" near the end ends the text, and so does a
// decoded NUL.
std::string decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "a%4" decodes to "a", while "%7E" gives 16 * 7 + 14
      // = 126, which is "~".
      if (i + 2 >= text.size()) break;
      c = static_cast<char>(16 * hexValue(text[i + 1]) + hexValue(text[i + 2]));
      i += 2;
    }
    if (c == 0) break;
    out += c;
  }
  return out;
}

// The byte must be unsigned: a negative char shifted right would index before the digit table.
// 0xE9 becomes "%E9".
void appendEscaped(std::string &out, unsigned char byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

// "/" is left out so that folder separators survive, and "%" is included, so the input must be a
// plain path that isn't escaped yet. The test for zero is needed because strchr also finds the
// terminator. Bytes from 0x80 up pass through here and are left to escapedUtf8.
bool isReservedInPath(unsigned char byte) {
  return (byte >= 0x01 && byte <= 0x1F) || (byte && std::strchr("\"$&+,:;=?@# %", byte));
}

std::string escapedPath(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // The substitute is looked for before single bytes, since its three bytes must be replaced as
    // one. The index moves on by two here and by one more in the loop header.
    if (path.substr(i, colonSubstitute.size()) == colonSubstitute) {
      out += "%3A";
      i += colonSubstitute.size() - 1;
    } else if (isReservedInPath(static_cast<unsigned char>(path[i]))) {
      appendEscaped(out, static_cast<unsigned char>(path[i]));
    } else {
      out += path[i];
    }
  }
  return out;
}

// Touches nothing in the ASCII range, "%" included, so it can run over text that is already
// escaped without doubling the escapes.
std::string escapedUtf8(std::string_view text) {
  std::string out;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80)
      appendEscaped(out, static_cast<unsigned char>(c));
    else
      out += c;
  return out;
}

// A letter, then one or more letters, digits, "+", "-" or ".", then ":".
bool startsWithScheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  std::size_t i = 1;
  while (i < text.size() &&
         (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
    ++i;
  // At least two characters must precede the ":", so "c:/x" isn't taken for a URL with scheme "c".
  return i >= 2 && i < text.size() && text[i] == ':';
}

// What follows "file:" (and "//"), or nothing for other URLs.
std::optional<std::string_view> afterFileScheme(std::string_view url) {
  if (!url.starts_with("file:")) return std::nullopt;
  url.remove_prefix(5);
  if (url.starts_with("//")) url.remove_prefix(2);
  return url;
}

// --- splitting ---

// http-parser's URL split. Its 2.9 releases reject an empty authority ("file:///a"): such URLs
// are split with a placeholder host, which is then taken out again.
bool parseUrl(std::string_view url, http_parser_url *parts) {
  // http-parser keeps offsets and lengths in 16 bits. The limit is one below their maximum to
  // leave room for the placeholder host byte added further down.
  if (url.size() > UINT16_MAX - 1) {
    PIM_LOG("Error: Couldn't split a URL of %zu bytes: the parser takes at most %d.", url.size(), UINT16_MAX - 1);
    return false;
  }
  http_parser_url_init(parts);
  if (http_parser_parse_url(url.data(), url.size(), 0, parts) == 0) return true;
  std::size_t authority = url.find("://");
  // The retry is only for an empty authority: the first ":" must belong to "://" and a "/" must
  // follow directly. A "://" further along, as in a query, doesn't qualify.
  if (authority == std::string_view::npos || !startsWithScheme(url) || url.find(':') != authority ||
      url.substr(authority + 3, 1) != "/")
    return false;
  std::size_t hostAt = authority + 3;
  std::string probe = std::string(url.substr(0, hostAt)) + "h" + std::string(url.substr(hostAt));
  http_parser_url_init(parts);
  if (http_parser_parse_url(probe.data(), probe.size(), 0, parts) != 0) return false;
  parts->field_set &= static_cast<uint16_t>(~((1 << UF_HOST) | (1 << UF_PORT) | (1 << UF_USERINFO)));
  parts->port = 0;
  for (auto &field : parts->field_data)
    if (field.off > hostAt) --field.off;
  return true;
}

// The offsets hold only for the exact string that was split, so pass that one. A part that is
// absent gives null, which differs from an empty text.
PimText partOf(std::string_view url, const http_parser_url &parts, http_parser_url_fields field) {
  if (!(parts.field_set & (1 << field))) return nullptr;
  return PimText_make(std::string(url.substr(parts.field_data[field].off, parts.field_data[field].len)).c_str());
}

PimText textOf(std::string_view bytes) { return PimText_make(std::string(bytes).c_str()); }

// Characters a URL may hold by RFC 3986, with "%" only before two hex digits.
bool isValidUrl(std::string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == '%') {
      if (i + 2 >= url.size() || !std::isxdigit(static_cast<unsigned char>(url[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(url[i + 2])))
        return false;
      i += 2;
    } else if (!std::isalnum(c) && !(c && std::strchr("-._~:/?#[]@!$&'()*+,;=", c))) {
      return false;
    }
  }
  return true;
}

}  // namespace

void PimUrlEnvironment_set(PimUrlEnvironment environment) {
  workingDirectoryAnswer = environment.workingDirectory ? environment.workingDirectory : processWorkingDirectory;
  executablePathAnswer = environment.executablePath ? environment.executablePath : processExecutablePath;
}

PimUrl PimUrl_makeFromJson(json_object *js) {
  return PimText_make(json_object_is_type(js, json_type_string) ? json_object_get_string(js) : "");
}

json_object *PimUrl_getJson(const PimUrl value) { return json_object_new_string(value ? value : ""); }

char *PimUrl_getSummary(const PimUrl value) {
  if (!value) return strdup("");
  // The truncation may hand back the value itself or a new text. Only a new one is disposed of, by
  // the retain and release pair, and not before the summary has been duplicated from it.
  PimText shown = PimText_truncateWithEllipsis(value, 1024, 1);
  char *summary = strdup(shown ? shown : "");
  if (shown != value) {
    PimRetain(shown);
    PimRelease(shown);
  }
  return summary;
}

PimUrl PimUrl_makeFromString(const char *str) { return pim::type::fromString(str, PimUrl_makeFromJson); }

char *PimUrl_getString(const PimUrl value) { return pim::type::toString(PimUrl_getJson(value)); }

bool PimUrl_areEqual(const PimUrl a, const PimUrl b) { return PimText_areEqual(a, b); }

bool PimUrl_isLessThan(const PimUrl a, const PimUrl b) { return PimText_isLessThan(a, b); }

void PimUrl_retain(PimUrl value) { PimRetain(value); }

void PimUrl_release(PimUrl value) { PimRelease(value); }

PimUrl PimUrl_normalize(const PimText text, const PimUrlNormalizeFlags flags) {
  if (!text) return nullptr;
  std::string subject = text;
  // A file URL is reduced to its plain path and then handled like any other path. Without
  // decoding, the "%" of "%20" would be escaped again to "%2520".
  if (std::optional<std::string_view> rest = afterFileScheme(text)) subject = decoded(*rest);

  std::string result;
  // Other URLs are taken as already escaped, and only their spaces are replaced here.
  if (startsWithScheme(subject)) {
    for (char c : subject)
      if (c == ' ')
        result += "%20";
      else
        result += c;
  } else if (!subject.starts_with("~") && !subject.starts_with("/") && (flags & PimUrlNormalizeFlag_webFallback)) {
    result = "http://" + subject;
  } else {
    std::string path;
    if (subject.starts_with("~")) {
      path = environment("HOME") + subject.substr(1);
    } else if (subject.starts_with("/")) {
      path = subject;
      // When reading, a path missing from /tmp/ is tried in the per-user temporary folder: with
      // TMPDIR set to "/run/me/", "/tmp/x" becomes "/run/me/x". A write target stays where it was
      // asked for, since it may not exist yet.
      if (!(flags & PimUrlNormalizeFlag_writeTarget) && path.starts_with("/tmp/") && !exists(path))
        path = temporaryFolder() + path.substr(4);
      if ((flags & PimUrlNormalizeFlag_searchApplications) && path.starts_with("/Applications/") && !exists(path) &&
          exists("/System" + path))
        path = "/System" + path;
    } else {
      std::string workingDirectory = workingDirectoryAnswer.load()();
      std::string executable = executablePathAnswer.load()();
      std::optional<std::string> resources;
      // The resources folder sits beside the executable's folder: "/opt/app/bin/tool" leads to
      // "/opt/app/Resources". If it doesn't exist there is no value, and the working directory is
      // used below.
      if (!executable.empty()) resources = canonical(executable.substr(0, executable.rfind('/')) + "/../Resources");
      if ((workingDirectory == "/" || workingDirectory.find("/Library/Containers/") != std::string::npos) &&
          resources) {
        path = (flags & PimUrlNormalizeFlag_writeTarget) ? environment("HOME") + "/Desktop/" + subject
                                                         : *resources + "/" + subject;
      } else {
        path = workingDirectory + "/" + subject;
      }
      // The loop doesn't stop at the first hit, so a later candidate overrides an earlier one:
      // /System/Applications wins over /Applications, which wins over the user's own folder.
      if ((flags & PimUrlNormalizeFlag_searchApplications) && !exists(path))
        for (const std::string &candidate : {environment("HOME") + "/Applications/" + subject,
                                             "/Applications/" + subject, "/System/Applications/" + subject})
          if (exists(candidate)) path = candidate;
    }
    // A path that doesn't exist can't be resolved and is kept as built, so new files can still be
    // named.
    result = "file:" + escapedPath(canonical(path).value_or(path));
  }

  // At most one trailing "/" is dropped. Non-ASCII bytes are escaped last, which covers all the
  // branches above and leaves their "%" sequences alone.
  if (result.ends_with("/")) result.pop_back();
  return PimText_make(escapedUtf8(result).c_str());
}

bool PimUrl_getParts(const PimUrl url, PimText *scheme, PimText *user, PimText *host, uint64_t *port, PimText *path,
                     PimText *query, PimText *fragment) {
  std::string_view text = viewOf(url);
  if (text.empty()) return false;
  std::string subject(text);
  http_parser_url parts;
  // Splitting comes before any output is written, so a false result leaves the caller's variables
  // untouched.
  if (!parseUrl(subject, &parts)) {
    if (text.starts_with("data:")) {
      if (scheme) *scheme = PimText_make("data");
      for (PimText *part : {user, host, path, query, fragment})
        if (part) *part = nullptr;
      if (port) *port = 0;
      return true;
    }
    // The single-slash form made by normalisation: file:/a is file:///a.
    if (!(text.starts_with("file:/") && text.size() > 6 && text[6] != '/')) return false;
    subject = "file://" + std::string(text.substr(5));
    if (!parseUrl(subject, &parts)) return false;
  }
  if (scheme) *scheme = partOf(subject, parts, UF_SCHEMA);
  if (user) *user = partOf(subject, parts, UF_USERINFO);
  if (host) *host = partOf(subject, parts, UF_HOST);
  if (path) *path = partOf(subject, parts, UF_PATH);
  if (query) *query = partOf(subject, parts, UF_QUERY);
  if (fragment) *fragment = partOf(subject, parts, UF_FRAGMENT);
  if (port) {
    std::string_view schemeText;
    if (parts.field_set & (1 << UF_SCHEMA))
      schemeText = std::string_view(subject).substr(parts.field_data[UF_SCHEMA].off, parts.field_data[UF_SCHEMA].len);
    *port = (parts.field_set & (1 << UF_PORT)) ? parts.port
            : schemeText == "http"             ? 80
            : schemeText == "https"            ? 443
                                               : 0;
  }
  return true;
}

bool PimUrl_getFileParts(const PimUrl url, PimText *path, PimText *folder, PimText *fileName, PimText *extension) {
  if (!url || !*url) return false;
  *path = PimUrl_getPosixPath(url);
  if (!*path) return false;
  std::string_view full = *path;
  // For "/a/b.tar.gz" the folder is "/a/", the file name "b.tar" and the extension "gz". A path
  // ending in "/" has an empty file name and no extension; a path without "/" has no folder.
  std::size_t slash = full.rfind('/');
  std::optional<std::string_view> name;
  if (slash == std::string_view::npos) {
    *folder = nullptr;
    name = full;
  } else {
    *folder = textOf(full.substr(0, slash + 1));
    if (slash + 1 < full.size()) name = full.substr(slash + 1);
  }
  std::size_t dot = name ? name->rfind('.') : std::string_view::npos;
  if (dot == std::string_view::npos) {
    *fileName = textOf(name.value_or(""));
    *extension = nullptr;
  } else {
    *fileName = textOf(name->substr(0, dot));
    *extension = textOf(name->substr(dot + 1));
  }
  return true;
}

PimText PimUrl_getPosixPath(const PimUrl url) {
  std::optional<std::string_view> rest = afterFileScheme(viewOf(url));
  if (!url || !rest) return nullptr;
  std::string path;
  // Decoding comes first, so a literal ":" and an escaped "%3A" both end up as the substitute.
  for (char c : decoded(*rest))
    if (c == ':')
      path += colonSubstitute;
    else
      path += c;
  return PimText_make(path.c_str());
}

bool PimUrl_isRelativePath(const PimText path) {
  std::string_view text = viewOf(path);
  // An empty text is not relative, nor is one with a scheme; "../x" and "a/b" are.
  if (text.empty() || startsWithScheme(text)) return false;
  return text[0] != '/' && text[0] != '~';
}

// Here and in the two conversions below, a null argument is read as empty text and gives an empty
// result.
PimText PimUrl_escapePosixPath(const char *path) { return PimText_make(escapedPath(viewOf(path)).c_str()); }

PimText PimUrl_escapeUTF8(const PimText text) { return PimText_make(escapedUtf8(viewOf(text)).c_str()); }

PimText PimUrl_decodeRFC3986(const PimText text) { return PimText_make(decoded(viewOf(text)).c_str()); }

bool PimUrl_isBundle(const PimUrl url) {
  std::optional<std::string_view> rest = afterFileScheme(viewOf(url));
  if (!url || !*url || !rest) return false;
  // Checked on the URL as given, since decoding would hide a stray "%" or an unescaped space.
  if (!isValidUrl(url)) {
    PIM_LOG("Error: Couldn't check '%s': Invalid URL.", url);
    return false;
  }
  std::string path = decoded(*rest);
  struct stat info {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  if (stat(path.c_str(), &info) != 0) {
    int32_t status = errno == ENAMETOOLONG ? -37 : -43;  // bad file name, file not found
    std::unique_ptr<char, decltype(&std::free)> text(PimOsStatus_getText(status), &std::free);
    PIM_LOG("Error: Couldn't check '%s': %s", url, text.get());
    return false;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string name = path.substr(path.rfind('/') + 1);
  std::size_t dot = name.rfind('.');
  // The dot needs a character on each side: "Name.app" passes, while ".app" and "Name." don't.
  return S_ISDIR(info.st_mode) && dot != std::string::npos && dot > 0 && dot + 1 < name.size();
}

PimUrl PimUrl_appendFileExtension(const PimUrl url, json_object *extensions) {
  if (!url) return nullptr;
  std::string_view text = url;
  bool isArray = json_object_is_type(extensions, json_type_array);
  json_object *first = isArray ? json_object_array_get_idx(extensions, 0) : nullptr;
  // The first entry is what would be appended, so if it is missing or no string, the rest of the
  // array isn't looked at.
  if (!json_object_is_type(first, json_type_string)) return PimText_make(url);  // nothing to append
  std::size_t dot = text.rfind('.');
  if (dot != std::string_view::npos) {
    std::string extension(text.substr(dot + 1));
    // Only the URL's extension is lowered, so an upper-case entry in the array can't match. With
    // ["jpg", "png"], "B.PNG" is kept and "b.txt" becomes "b.txt.jpg".
    for (char &c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t count = json_object_array_length(extensions);
    for (std::size_t i = 0; i < count; ++i) {
      json_object *candidate = json_object_array_get_idx(extensions, i);
      if (json_object_is_type(candidate, json_type_string) && extension == json_object_get_string(candidate))
        return PimText_make(url);
    }
  }
  std::string appended = std::string(text) + "." + json_object_get_string(first);
  return PimText_make(appended.c_str());
}
