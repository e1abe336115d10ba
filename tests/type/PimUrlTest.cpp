/*
 * Checks the PimUrl functions against literal expected texts: turning loose text into a URL,
 * escaping, decoding, splitting, checking bundles and adding extensions. Results depend on HOME,
 * TMPDIR, the working folder, the executable's place and real files, so scope objects set these up
 * and put them back when a block ends. Texts handed out by the functions go through textOf or
 * taken, which turn them into a std::string and dispose of the original. Many tests are tables of
 * input and expected output that print the input when a row fails.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/PimHeap.h"
#include "tests/support/PimLogCapture.h"
#include "tests/type/PimValueTestSupport.h"
#include "type/PimUrl.h"
#include "type/PimUrlEnvironment.h"
#include "type/list/PimList_PimUrl.h"
#include "tests/support/PimTestSupport.h"

namespace {

namespace fs = std::filesystem;
using pim::typetest::HeldList;
using pim::typetest::taken;
// Takes the place of ':' in a decoded path. Both "file:/a%3Ab" and "file:/a:b" give a path with
// this character, and escaping such a path writes %3A again.
const std::string colon = "\xEA\x9E\x89";  // U+A789

// The text of a new heap text, which it then disposes of; the missing text reads "(missing)".
std::string textOf(PimText text) {
  // Null gets its own word so that a table can tell a missing text from an empty one.
  if (!text) return "(missing)";
  // A new text starts with no counted reference, so this takes the count from 0 to 1 and the
  // release below brings it back to 0, which frees the text.
  PimText_retain(text);
  // The copy has to be made before the release, as the characters may be gone afterwards.
  std::string copy = text;
  PimText_release(text);
  return copy;
}

// An environment variable for a scope.
class Variable {
 public:
  // The old value is copied before the change because the pointer from getenv may not survive
  // setenv. A null value removes the variable.
  Variable(const char *name, const char *value) : name_(name) {
    const char *old = std::getenv(name);
    if (old) previous_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // An empty previous_ means the variable was not set, so it is removed again instead of being set
  // to "". Two objects for one name unwind in reverse order, the inner one first.
  ~Variable() { previous_ ? setenv(name_, previous_->c_str(), 1) : unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char *name_;
  std::optional<std::string> previous_;
};

// A fresh folder, removed with what it holds at the end of the scope.
class Folder {
 public:
  // mkdtemp writes the unique name over the X's, hence the writable string. The path is made
  // canonical because normalizing an existing path resolves symbolic links, and the expected texts
  // are built from this one.
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "pim-url-XXXXXX").string();
    path_ = fs::canonical(mkdtemp(pattern.data()));
  }
  ~Folder() { fs::remove_all(path_); }
  const fs::path &path() const { return path_; }
  // Gives a string, not a path, so that it can be joined to "file:" directly.
  std::string operator/(const std::string &name) const { return (path_ / name).string(); }
  // Parent folders are made first since opening a stream does not create them. The stream is a
  // temporary, so the file is written and closed on return.
  void touch(const std::string &name) const {
    fs::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name) << "x";
  }

 private:
  fs::path path_;
};

// The answers the application shell gives, for a scope.
std::string shellWorkingDirectory, shellExecutable;
// Use one at a time: the answers are shared globals, and the end of one object clears the answers
// for all. The tests keep them in separate blocks.
class Shell {
 public:
  Shell(std::string workingDirectory, std::string executable) {
    shellWorkingDirectory = std::move(workingDirectory);
    shellExecutable = std::move(executable);
    // The lambdas capture nothing and read the globals on each call, which is why the answers are
    // stored outside the object.
    PimUrlEnvironment_set({[] { return shellWorkingDirectory; }, [] { return shellExecutable; }});
  }
  // Goes back to no shell at all, not to an earlier one.
  ~Shell() { PimUrlEnvironment_set({nullptr, nullptr}); }
};

class PimUrlTest : public pim::test::HeapBalancedTest {};

// Cannot pass a null text; the null case calls PimUrl_normalize directly. A null result would show
// as "(missing)".
std::string normalized(const std::string &text, PimUrlNormalizeFlags flags = 0) {
  return textOf(PimUrl_normalize(text.c_str(), flags));
}

// The string form of a URL is a JSON string. Other JSON such as 5, malformed text and a null value
// give an empty URL, not null.
TEST_F(PimUrlTest, Family) {
  EXPECT_EQ(textOf(PimUrl_makeFromString("5")), "");
  EXPECT_EQ(textOf(PimUrl_makeFromString("not json")), "");
  EXPECT_EQ(textOf(PimUrl_makeFromJson(nullptr)), "");
  EXPECT_EQ(taken(PimUrl_getString(nullptr)), R"("")");
  // The samples hold what JSON may have to escape: slashes, quotes, an empty text and a non-ASCII
  // letter. Reading the written form must give back the same bytes.
  for (const char *url : {"file:/a%20b", "http://x/\"q\"", "", "data:\xC3\xA9"}) {
    std::string string = taken(PimUrl_getString(url));
    EXPECT_EQ(textOf(PimUrl_makeFromString(string.c_str())), url) << string;
  }
  EXPECT_EQ(taken(PimUrl_getSummary("http://a/<b>&")), "http://a/<b>&");
  EXPECT_EQ(taken(PimUrl_getSummary(nullptr)), "");
  // 9 + 1991 makes 2000 characters, of which the summary keeps 1024 and adds an ellipsis. The text
  // of exactly 1024 below stays whole, so the limit itself is still allowed.
  std::string longUrl = "http://x/" + std::string(1991, 'a');
  EXPECT_EQ(taken(PimUrl_getSummary(longUrl.c_str())), longUrl.substr(0, 1024) + "\u2026");
  std::string exact(1024, 'b');
  EXPECT_EQ(taken(PimUrl_getSummary(exact.c_str())), exact);

  EXPECT_TRUE(PimUrl_areEqual("file:/a", "file:/a"));
  EXPECT_FALSE(PimUrl_areEqual("file:/a", "file:/b"));
  EXPECT_TRUE(PimUrl_isLessThan("file:/a", "file:/b"));

  PimUrl a = PimUrl_normalize("/a", 0), b = PimUrl_normalize("data:b", 0);
  auto urls = HELD_LIST(PimUrl, {a, b});
  // The new URLs had no counted reference; the list took the only one, so releasing the list frees
  // them.
  EXPECT_EQ(PimHeap_getReferenceCount(a), 1);
  std::string string = taken(PimList_PimUrl_getString(urls));
  EXPECT_EQ(string, R"(["file:\/a","data:b"])");
  HeldList<PimList_PimUrl> back(PimList_PimUrl_makeFromString(string.c_str()));
  EXPECT_TRUE(PimList_PimUrl_areEqual(urls, back));
  // Compared as a whole, so a change in spacing or key order fails too.
  EXPECT_STREQ(PimUrl__moduleDetails,
               "{ \"title\" : \"URL\", \"description\" : \"Uniform Resource Locator.\", \"keywords\" : [ \"link\" ], "
               "\"version\" : \"1.0.0\", \"dependencies\" : [ \"CoreServices.framework\", \"PimInteger\", "
               "\"PimOsStatus\", \"PimText\", \"PimUrlParser\" ] }");
}

// HOME and TMPDIR point to made-up folders so that the results do not depend on who runs the test.
// TMPDIR ends in a slash here, and the result must not contain a double one.
TEST_F(PimUrlTest, NormalizesUrlsAndAbsolutePaths) {
  Variable home("HOME", "/nowhere-home");
  Variable tmp("TMPDIR", "/nowhere-tmp/");
  struct Case {
    const char *text;
    // With no flags a missing path under /tmp moves to TMPDIR; the write target flag keeps it in
    // /tmp. A missing application keeps the path it was given.
    PimUrlNormalizeFlags flags;
    const char *url;
  } cases[] = {
      {"data:a b", 0, "data:a%20b"},
      {"http://x/ y/", 0, "http://x/%20y"},
      {"http://x/\xC3\xA9", 0, "http://x/%C3%A9"},
      {"a b", PimUrlNormalizeFlag_webFallback, "http://a b"},
      {"/", 0, "file:"},
      {"/x/\xC3\xA9", 0, "file:/x/%C3%A9"},
      {"/x/a:b", 0, "file:/x/a%3Ab"},
      {"/x/a b#c?d%e", 0, "file:/x/a%20b%23c%3Fd%25e"},
      {"/x/y/", 0, "file:/x/y"},
      {"file:///Users/a%20b", 0, "file:/Users/a%20b"},
      {"file:/Users/a%20b", 0, "file:/Users/a%20b"},
      {"file:///x/a%3Ab", 0, "file:/x/a%3Ab"},
      {"~/x y", 0, "file:/nowhere-home/x%20y"},
      {"~", 0, "file:/nowhere-home"},
      {"/tmp/pim-not-there", 0, "file:/nowhere-tmp/pim-not-there"},
      {"/tmp/pim-not-there", PimUrlNormalizeFlag_writeTarget, "file:/tmp/pim-not-there"},
      {"/Applications/pim-not-there", PimUrlNormalizeFlag_searchApplications, "file:/Applications/pim-not-there"},
  };
  for (const auto &c : cases) EXPECT_EQ(normalized(c.text, c.flags), c.url) << c.text;
  // Null stays null, unlike the empty text, which names the working folder.
  EXPECT_EQ(PimUrl_normalize(nullptr, 0), nullptr);

  // Hides the outer HOME until the test ends. With no home the "~" becomes nothing, so "~/x" is
  // read as "/x".
  Variable noHome("HOME", nullptr);
  EXPECT_EQ(normalized("~/x"), "file:/x");
  // With no TMPDIR there is nowhere to move the path, so it stays in /tmp.
  Variable noTmp("TMPDIR", nullptr);
  EXPECT_EQ(normalized("/tmp/pim-not-there"), "file:/tmp/pim-not-there");
}

// Links and dots are resolved against the disk, so the file and the link must exist before the
// calls.
TEST_F(PimUrlTest, NormalizesExistingPathsToTheirCanonicalForm) {
  Folder folder;
  folder.touch("real/a b.txt");
  fs::create_directory_symlink(folder.path() / "real", folder.path() / "link");
  // Joined without escaping, so this relies on the temporary folder's own path needing none.
  std::string real = "file:" + (folder.path() / "real").string();
  EXPECT_EQ(normalized(folder / "link/a b.txt"), real + "/a%20b.txt");
  // "link" leads to "real", ".." goes up to the folder, and "real/." comes back down, so the
  // result is the same file.
  EXPECT_EQ(normalized(folder / "link/../real/./a b.txt"), real + "/a%20b.txt");
  EXPECT_EQ(normalized(folder / "link/"), real);
  // An existing path under /tmp/ stays there.
  Variable tmp("TMPDIR", "/nowhere-tmp");
  // Applies only where the canonical temporary folder lies in /tmp/. TMPDIR is changed after the
  // folder is made, because temp_directory_path may read it.
  if (folder.path().string().starts_with("/tmp/")) {
    EXPECT_EQ(normalized(folder / "real/a b.txt"), real + "/a%20b.txt");
  }
}

// Three places take part: the working folder, the home folder with its Applications, and the
// folder around the executable.
TEST_F(PimUrlTest, NormalizesRelativePaths) {
  Folder work, home, app;
  Variable homeVariable("HOME", home.path().c_str());
  work.touch("here.txt");
  home.touch("Applications/Tool");
  {
    Shell shell(work.path().string(), "/nowhere/bin/app");
    EXPECT_EQ(normalized("here.txt"), "file:" + (work / "here.txt"));
    // A name that does not exist is still placed in the working folder, and escaped.
    EXPECT_EQ(normalized("not there.txt"), "file:" + (work / "not%20there.txt"));
    // Without the flag Applications is not searched, so the name lands in the working folder
    // although no such file is there.
    EXPECT_EQ(normalized("Tool"), "file:" + (work / "Tool"));
    EXPECT_EQ(normalized("Tool", PimUrlNormalizeFlag_searchApplications), "file:" + (home / "Applications/Tool"));
    // The name is not in the home Applications folder, so the search ends at the working folder.
    EXPECT_EQ(normalized("here.txt", PimUrlNormalizeFlag_searchApplications), "file:" + (work / "here.txt"));
    EXPECT_EQ(normalized(""), "file:" + work.path().string());
    // A relative name after "file:" is resolved like one without it.
    EXPECT_EQ(normalized("file:here.txt"), "file:" + (work / "here.txt"));
  }
  // Launched from the root folder (or a sandbox container) with a resources folder beside the
  // executable, relative paths name resources, or the Desktop for writing.
  app.touch("Contents/bin/App");
  // Resources lies beside bin, the folder that holds the executable, and its presence makes
  // relative names resolve there.
  fs::create_directories(app.path() / "Contents/Resources");
  std::string resources = (app.path() / "Contents/Resources").string();
  {
    Shell shell("/", app / "Contents/bin/App");
    // The image was never created: the folder's existence decides, not the file's.
    EXPECT_EQ(normalized("image.png"), "file:" + resources + "/image.png");
    EXPECT_EQ(normalized("out.mov", PimUrlNormalizeFlag_writeTarget), "file:" + (home / "Desktop/out.mov"));
  }
  {
    // A working folder inside Library/Containers counts like the root folder.
    Shell shell("/Users/me/Library/Containers/app/Data", app / "Contents/bin/App");
    EXPECT_EQ(normalized("image.png"), "file:" + resources + "/image.png");
  }
  {
    Shell shell("/", "/nowhere/bin/app");  // no resources folder
    EXPECT_EQ(normalized("etc"), "file:/etc");
  }
  // Without the shell's answers the process's own serve.
  std::string cwd = fs::current_path().string();
  // The root folder is replaced by "" since "/" followed by "/pim-not-there" would give two
  // slashes.
  EXPECT_EQ(normalized("pim-not-there"), "file:" + (cwd == "/" ? "" : cwd) + "/pim-not-there");
}

TEST_F(PimUrlTest, EscapesAndDecodes) {
  struct Case {
    std::string in, out;
  } posix[] = {
      {"", ""},
      {"/a b/c", "/a%20b/c"},
      {"\x01\x1f\"$&+,:;=?@# %", "%01%1F%22%24%26%2B%2C%3A%3B%3D%3F%40%23%20%25"},
      {"/a" + colon + "b", "/a%3Ab"},
      {"/\xC3\xA9/~!*'()[]", "/\xC3\xA9/~!*'()[]"},
  };
  // Control characters, spaces and the listed URL characters become % and two uppercase hex
  // digits. Slashes and ~!*'()[] stay, as do non-ASCII bytes, except for the colon substitute,
  // which becomes %3A.
  for (const auto &c : posix) EXPECT_EQ(textOf(PimUrl_escapePosixPath(c.in.c_str())), c.out) << c.in;
  // The counterpart: only the bytes of the non-ASCII letter are escaped here, while the space and
  // 0x7F stay.
  EXPECT_EQ(textOf(PimUrl_escapeUTF8("a\xC3\xA9 b\x7f")), "a%C3%A9 b\x7f");
  EXPECT_EQ(textOf(PimUrl_escapeUTF8(nullptr)), "");

  struct Decode {
    const char *in, *out;
  } decodes[] = {{"a%41b", "aAb"},       {"ab%4", "ab"},     {"ab%", "ab"}, {"%zz", ""}, {"%2f%2F", "//"},
                 {"%C3%A9", "\xC3\xA9"}, {"100%25", "100%"}, {"%4g", "@"},  {"", ""}};
  // Escapes are decoded once, so "100%25" gives "100%". A cut-off escape at the end is dropped. In
  // "%4g" the bad digit acts as 0, giving 0x40, which is "@"; "%zz" gives an empty text.
  for (const auto &c : decodes) EXPECT_EQ(textOf(PimUrl_decodeRFC3986(c.in)), c.out) << c.in;
}

TEST_F(PimUrlTest, PosixPathsAndRelativePaths) {
  struct Case {
    const char *url;
    std::string path;
  } cases[] = {
      {"file:/a%3Ab", "/a" + colon + "b"},
      {"file:/a:b", "/a" + colon + "b"},
      {"file:///a%20b", "/a b"},
      {"file://a", "a"},
      {"file:", ""},
      {"http://x/a", "(missing)"},
      {"File:/a", "(missing)"},
  };
  for (const auto &c : cases) EXPECT_EQ(textOf(PimUrl_getPosixPath(c.url)), c.path) << c.url;
  EXPECT_EQ(PimUrl_getPosixPath(nullptr), nullptr);
  EXPECT_EQ(textOf(PimUrl_escapePosixPath(textOf(PimUrl_getPosixPath("file:/a%3Ab")).c_str())), "/a%3Ab");

  // A scheme makes a text not relative, but "1a:" starts with a digit and "c:" has a single
  // letter, so neither counts as one. Empty text is not relative either.
  struct Relative {
    const char *text;
    bool relative;
  } relatives[] = {{"a/b", true}, {"~/a", false}, {"/a", false}, {"x1:y", false},
                   {"", false},   {"1a:b", true}, {"c:x", true}, {"a", true}};
  for (const auto &c : relatives) EXPECT_EQ(PimUrl_isRelativePath(c.text), c.relative) << c.text;
  EXPECT_FALSE(PimUrl_isRelativePath(nullptr));
}

TEST_F(PimUrlTest, SplitsUrls) {
  struct Case {
    const char *url;
    bool ok;
    const char *scheme, *user, *host;
    // A port in the URL wins; otherwise http gives 80, https 443, and the other schemes here 0.
    uint64_t port;
    // Parts that the URL lacks are null, not empty.
    const char *path, *query, *fragment;
  } cases[] = {
      {"file:/a/b.txt", true, "file", nullptr, nullptr, 0, "/a/b.txt", nullptr, nullptr},
      {"file:///a/b?q=1#f", true, "file", nullptr, nullptr, 0, "/a/b", "q=1", "f"},
      {"file:///", true, "file", nullptr, nullptr, 0, "/", nullptr, nullptr},
      {"file://host/a", true, "file", nullptr, "host", 0, "/a", nullptr, nullptr},
      {"data:xyz", true, "data", nullptr, nullptr, 0, nullptr, nullptr, nullptr},
      {"http://me@example.com/p", true, "http", "me", "example.com", 80, "/p", nullptr, nullptr},
      {"https://h:8443/x?y#z", true, "https", nullptr, "h", 8443, "/x", "y", "z"},
      {"https://h", true, "https", nullptr, "h", 443, nullptr, nullptr, nullptr},
      {"ftp://h/", true, "ftp", nullptr, "h", 0, "/", nullptr, nullptr},
      {"", false, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
      {"not a url", false, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
      {"file:a", false, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
      {"file:/a b", false, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
      {"http:///a", true, "http", nullptr, nullptr, 80, "/a", nullptr, nullptr},
  };
  for (const auto &c : cases) {
    PimText scheme = nullptr, user = nullptr, host = nullptr, path = nullptr, query = nullptr, fragment = nullptr;
    // An unlikely start value, to show that a refused URL leaves the port as it was.
    uint64_t port = 99;
    ASSERT_EQ(PimUrl_getParts(c.url, &scheme, &user, &host, &port, &path, &query, &fragment), c.ok) << c.url;
    if (!c.ok) {
      EXPECT_EQ(port, 99u) << c.url;
      continue;
    }
    // Uses the same word for null as textOf, so that missing parts compare equal.
    auto show = [](const char *t) { return std::string(t ? t : "(missing)"); };
    EXPECT_EQ(textOf(scheme), show(c.scheme)) << c.url;
    EXPECT_EQ(textOf(user), show(c.user)) << c.url;
    EXPECT_EQ(textOf(host), show(c.host)) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    EXPECT_EQ(textOf(path), show(c.path)) << c.url;
    EXPECT_EQ(textOf(query), show(c.query)) << c.url;
    EXPECT_EQ(textOf(fragment), show(c.fragment)) << c.url;
  }
  EXPECT_FALSE(PimUrl_getParts(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  PimText path = nullptr;
  // Callers may pass null for the parts they do not want.
  EXPECT_TRUE(PimUrl_getParts("file:///a", nullptr, nullptr, nullptr, nullptr, &path, nullptr, nullptr));
  EXPECT_EQ(textOf(path), "/a");
  // The parser's offsets are 16 bits wide: longer URLs are refused, not misread.
  PimLogCapture log;
  // 9 + 70000 gives 70009 bytes, above 65535, the largest 16-bit number.
  std::string huge = "http://h/" + std::string(70000, 'a');
  EXPECT_FALSE(PimUrl_getParts(huge.c_str(), nullptr, nullptr, nullptr, nullptr, &path, nullptr, nullptr));
  EXPECT_TRUE(log.contains("Error: Couldn't split a URL of 70009 bytes"));
}

TEST_F(PimUrlTest, FileParts) {
  struct Case {
    const char *url;
    bool ok;
    // The name splits at its last dot: "b.tar.gz" gives "b.tar" and "gz", and ".profile" gives an
    // empty name and "profile". A final dot gives an empty extension, no dot a null one. The
    // folder keeps its closing slash.
    const char *path, *folder, *fileName, *extension;
  } cases[] = {
      {"file:/a/b.tar.gz", true, "/a/b.tar.gz", "/a/", "b.tar", "gz"},
      {"file:/a/", true, "/a/", "/a/", "", nullptr},
      {"file:/a/.profile", true, "/a/.profile", "/a/", "", "profile"},
      {"file:/a/b", true, "/a/b", "/a/", "b", nullptr},
      {"file:///x%20y/z.", true, "/x y/z.", "/x y/", "z", ""},
      {"file:name.txt", true, "name.txt", nullptr, "name", "txt"},
      {"http://h/a.txt", false, nullptr, nullptr, nullptr, nullptr},
  };
  auto show = [](const char *t) { return std::string(t ? t : "(missing)"); };
  for (const auto &c : cases) {
    PimText path = nullptr, folder = nullptr, fileName = nullptr, extension = nullptr;
    ASSERT_EQ(PimUrl_getFileParts(c.url, &path, &folder, &fileName, &extension), c.ok) << c.url;
    // Checked before the skip, so a refused URL must leave the path null.
    EXPECT_EQ(textOf(path), show(c.path)) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(textOf(folder), show(c.folder)) << c.url;
    EXPECT_EQ(textOf(fileName), show(c.fileName)) << c.url;
    EXPECT_EQ(textOf(extension), show(c.extension)) << c.url;
  }
  // A literal is enough, since only the pointer is compared and nothing is released.
  PimText untouched = "untouched";
  PimText path = untouched, folder = untouched, fileName = untouched, extension = untouched;
  EXPECT_FALSE(PimUrl_getFileParts("", &path, &folder, &fileName, &extension));
  EXPECT_FALSE(PimUrl_getFileParts(nullptr, &path, &folder, &fileName, &extension));
  EXPECT_EQ(path, untouched);
}

TEST_F(PimUrlTest, Bundles) {
  Folder folder;
  fs::create_directories(folder.path() / "Tool.app/Contents");
  fs::create_directories(folder.path() / "plain folder");
  folder.touch("file.txt");
  auto url = [&](const std::string &name) { return textOf(PimUrl_normalize((folder / name).c_str(), 0)); };
  // Starts before the first check so that the count below covers the quiet cases.
  PimLogCapture log;
  EXPECT_TRUE(PimUrl_isBundle(url("Tool.app").c_str()));
  EXPECT_TRUE(PimUrl_isBundle((url("Tool.app") + "/").c_str()));
  EXPECT_FALSE(PimUrl_isBundle(url("plain folder").c_str()));
  EXPECT_FALSE(PimUrl_isBundle(url("file.txt").c_str()));
  EXPECT_FALSE(PimUrl_isBundle(nullptr));
  EXPECT_FALSE(PimUrl_isBundle(""));
  EXPECT_FALSE(PimUrl_isBundle("http://h/Tool.app"));
  // Null, empty, non-file URLs and ordinary files or folders are a plain no, without a log entry.
  EXPECT_EQ(log.count(), 0u);

  // From here the URL is a file URL that cannot be checked: the answer is still no, but the reason
  // is logged.
  EXPECT_FALSE(PimUrl_isBundle("file:/a b.app"));
  EXPECT_TRUE(log.contains("Error: Couldn't check 'file:/a b.app': Invalid URL."));
  EXPECT_FALSE(PimUrl_isBundle("file:/a%zz.app"));
  EXPECT_TRUE(log.contains("Error: Couldn't check 'file:/a%zz.app': Invalid URL."));
  EXPECT_FALSE(PimUrl_isBundle("file:/pim-not-there/Tool.app"));
  EXPECT_TRUE(log.contains("Error: Couldn't check 'file:/pim-not-there/Tool.app': File not found"));
  // A single name of over 5000 characters, longer than the file system accepts.
  std::string tooLong = "file:/" + std::string(5000, 'a') + ".app";
  EXPECT_FALSE(PimUrl_isBundle(tooLong.c_str()));
  EXPECT_TRUE(log.contains("': Bad file name"));
}

TEST_F(PimUrlTest, AppendsFileExtensions) {
  json_object *imageTypes = json_tokener_parse(R"(["png", "jpg"])");
  json_object *none = json_tokener_parse("[]");
  struct Case {
    const char *url;
    // Only lent to the function: several rows share one array, which is released once after the
    // loop.
    json_object *extensions;
    const char *result;
  } cases[] = {
      {"file:/a/b.PNG", imageTypes, "file:/a/b.PNG"},
      {"file:/a/b.jpg", imageTypes, "file:/a/b.jpg"},
      {"file:/a/b", imageTypes, "file:/a/b.png"},
      {"file:/a/b.gif", imageTypes, "file:/a/b.gif.png"},
      {"file:/a.d/b", imageTypes, "file:/a.d/b.png"},
      {"file:/a/b", none, "file:/a/b"},
      {"file:/a/b", nullptr, "file:/a/b"},
  };
  // A listed extension matches in either case, so "b.PNG" stays. Otherwise the first one is added
  // after the old name, making "b.gif.png", and the dot in the folder "a.d" is ignored.
  for (const auto &c : cases) EXPECT_EQ(textOf(PimUrl_appendFileExtension(c.url, c.extensions)), c.result) << c.url;
  EXPECT_EQ(PimUrl_appendFileExtension(nullptr, imageTypes), nullptr);
  json_object_put(imageTypes);
  json_object_put(none);
}

}  // namespace
