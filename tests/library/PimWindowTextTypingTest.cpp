// The console's typing rules, on texts as they stand before each edit.
#include <gtest/gtest.h>

#include "library/PimWindowTextInternal.h"

namespace {

using pim::console::decideEdit;
using pim::console::Report;
using Reports = std::vector<Report>;

Report character(const char *c) { return {Report::Character, c}; }
Report word(const char *w) { return {Report::Word, w}; }
Report line(const char *l) { return {Report::Line, l}; }

// Types the text at the end, one character per edit as a keyboard does, from `before`.
Reports type(std::string before, const std::string &typed, size_t protectedLength = 0) {
  Reports all;
  const char *p = typed.c_str();
  while (*p) {
    size_t n = 1;
    while ((p[n] & 0xc0) == 0x80) ++n;
    std::string one(p, n);
    size_t length = 0;
    for (unsigned char c : before) length += (c & 0xc0) != 0x80;
    auto decision = decideEdit(before, length, length, protectedLength, one, true);
    EXPECT_TRUE(decision.allowed) << one;
    all.insert(all.end(), decision.reports.begin(), decision.reports.end());
    before += one;
    p += n;
  }
  return all;
}

TEST(PimWindowTextTypingTest, WordsAndLinesAreReportedWhenTheCharacterThatEndsThemIsTyped) {
  // After "log: " appended and "ab" typed on the same line, with no blank between.
  Reports got = type("log\nab", "cd ef\n", 4);
  Reports expected = {character("c"), character("d"), character(" "), word("abcd"), character("e"),
                      character("f"), character("\n"), word("ef"), line("abcd ef")};
  EXPECT_EQ(got, expected);
  // A space after a space ends no word.
  EXPECT_EQ(type("a ", " "), (Reports{character(" ")}));
}

TEST(PimWindowTextTypingTest, PastingReportsEachCharacterFromTheTextBeforeThePaste) {
  auto d = decideEdit("one", 3, 3, 0, "two three\n", true);
  EXPECT_TRUE(d.allowed);
  Reports expected = {character("t"), character("w"), character("o"), character(" "), word("one"),
                      character("t"), character("h"), character("r"), character("e"), character("e"),
                      character("\n"), word("one"), line("one")};
  EXPECT_EQ(d.reports, expected);
}

TEST(PimWindowTextTypingTest, OnlyEditsAtTheEndOfTheUsersOwnTextAreAllowed) {
  struct Case {
    const char *what;
    size_t start, end;
    const char *replacement;
    bool allowed;
  } cases[] = {
      {"typing at the end", 9, 9, "x", true},
      {"typing in the middle", 3, 3, "x", false},
      {"deleting the last typed character", 8, 9, "", true},
      {"deleting the user's whole line", 4, 9, "", true},
      {"deleting into the appended text", 3, 9, "", false},
      {"replacing a selection in the middle", 1, 2, "x", false},
  };
  for (const Case &c : cases) {
    auto d = decideEdit("app\ntyped", c.start, c.end, 4, c.replacement, true);
    EXPECT_EQ(d.allowed, c.allowed) << c.what;
    if (std::string(c.replacement).empty()) EXPECT_TRUE(d.reports.empty()) << c.what;
  }
  // Without triggers edits follow the same rule and report nothing.
  EXPECT_TRUE(decideEdit("ab", 2, 2, 0, " ", false).reports.empty());
  EXPECT_FALSE(decideEdit("ab", 0, 0, 0, " ", false).allowed);
}

TEST(PimWindowTextTypingTest, CharactersBeyondTheBasicPlaneAndCombiningMarksStayWhole) {
  // One emoji (a surrogate pair in UTF-16) is one character, valid UTF-8.
  EXPECT_EQ(decideEdit("", 0, 0, 0, "\xF0\x9F\x91\x8D", true).reports, (Reports{character("\xF0\x9F\x91\x8D")}));
  // A letter and its combining acute accent: each a whole character; the word keeps both.
  Reports got = type("", "e\xCC\x81 ");
  Reports expected = {character("e"), character("\xCC\x81"), character(" "), word("e\xCC\x81")};
  EXPECT_EQ(got, expected);
  // Words end at any Unicode space, a no-break space included.
  EXPECT_EQ(type("x", "\xC2\xA0"), (Reports{character("\xC2\xA0"), word("x")}));
}

}  // namespace
