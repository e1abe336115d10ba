#pragma once
// A URL or file path, stored like a text. File URLs made here are "file:" followed directly by
// the absolute, percent-escaped path (file:/Users/name/a%20b.txt); "file://" + path reads too.
//
//   PimUrl url = PimUrl_normalize("~/a b.txt", 0);   // new, unheld: file:/home/me/a%20b.txt
//   PimText path = PimUrl_getPosixPath(url);

#include <json-c/json.h>

#include <cstdint>

#include "type/PimText.h"

typedef const char *PimUrl;
typedef struct PimList_PimUrl_struct *PimList_PimUrl;

typedef uint32_t PimUrlNormalizeFlags;
enum : uint32_t {
  // A place to write to: absolute paths under /tmp/ stay there, and relative paths that would go
  // to the application's resources go to the user's Desktop.
  PimUrlNormalizeFlag_writeTarget = 1,
  // A relative text becomes an "http://" URL.
  PimUrlNormalizeFlag_webFallback = 2,
  // Missing paths are also looked for in the application folders.
  PimUrlNormalizeFlag_searchApplications = 4,
};

extern const char *PimUrl__moduleDetails;

// Anything but a JSON string gives a new empty URL, never the missing URL.
PimUrl PimUrl_makeFromJson(json_object *js);
json_object *PimUrl_getJson(const PimUrl value);
// The URL itself, or its first 1024 UTF-16 units and "…"; not escaped.
char *PimUrl_getSummary(const PimUrl value);
PimUrl PimUrl_makeFromString(const char *str);
char *PimUrl_getString(const PimUrl value);
bool PimUrl_areEqual(const PimUrl a, const PimUrl b);
bool PimUrl_isLessThan(const PimUrl a, const PimUrl b);
void PimUrl_retain(PimUrl value);
void PimUrl_release(PimUrl value);

// An absolute, escaped URL for a URL, an absolute or relative POSIX path or a path starting with
// "~"; the missing URL for a missing text.
PimUrl PimUrl_normalize(const PimText text, const PimUrlNormalizeFlags flags);

// Every output may be null; parts the URL lacks are the missing text. False, writing nothing,
// when the URL can't be split.
bool PimUrl_getParts(const PimUrl url, PimText *scheme, PimText *user, PimText *host, uint64_t *port, PimText *path,
                     PimText *query, PimText *fragment);
// All outputs are required. The folder keeps its trailing "/"; the file name excludes the extension.
bool PimUrl_getFileParts(const PimUrl url, PimText *path, PimText *folder, PimText *fileName, PimText *extension);
// The decoded path of a file URL, each ":" shown as U+A789; the missing text for other URLs.
PimText PimUrl_getPosixPath(const PimUrl url);
bool PimUrl_isRelativePath(const PimText path);

PimText PimUrl_escapePosixPath(const char *path);
PimText PimUrl_escapeUTF8(const PimText text);
PimText PimUrl_decodeRFC3986(const PimText text);

// Whether a file URL names a package: a folder whose name has an extension ("Name.app").
bool PimUrl_isBundle(const PimUrl url);
// The URL itself (as a copy) when its extension is one of the array's lower-case strings, else
// the URL with the first of them appended.
PimUrl PimUrl_appendFileExtension(const PimUrl url, json_object *extensions);
