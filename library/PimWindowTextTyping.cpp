// The console's typing rules, apart from the window so that they can be checked on plain texts.
#include <glib.h>

#include <optional>

#include "library/PimWindowTextInternal.h"

namespace pim::console {
namespace {

// The whitespace-and-newline set: the space separators, the line and paragraph separators,
// tab to carriage return and next line.
bool isWhitespace(gunichar c) {
  if ((c >= 0x09 && c <= 0x0d) || c == 0x85) return true;
  GUnicodeType type = g_unichar_type(c);
  return type == G_UNICODE_SPACE_SEPARATOR || type == G_UNICODE_LINE_SEPARATOR ||
         type == G_UNICODE_PARAGRAPH_SEPARATOR;
}

bool isNewline(gunichar c) { return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029; }

std::string utf8Of(gunichar c) {
  char buffer[8] = {0};
  int length = g_unichar_to_utf8(c, buffer);
  return std::string(buffer, size_t(length));
}

std::u32string codePoints(const std::string &utf8) {
  std::u32string out;
  for (const char *p = utf8.c_str(); *p; p = g_utf8_next_char(p)) out.push_back(g_utf8_get_char(p));
  return out;
}

std::string utf8Of(const std::u32string &text, size_t from) {
  std::string out;
  for (size_t i = from; i < text.size(); ++i) out += utf8Of(gunichar(text[i]));
  return out;
}

// The text after the last character of the set, when there is any.
std::optional<std::string> tailAfterLast(const std::u32string &text, bool (*inSet)(gunichar)) {
  size_t start = 0;
  for (size_t i = text.size(); i > 0; --i)
    if (inSet(gunichar(text[i - 1]))) {
      start = i;
      break;
    }
  if (start >= text.size()) return std::nullopt;
  return utf8Of(text, start);
}

}  // namespace

EditDecision decideEdit(const std::string &text, size_t start, size_t end, size_t protectedLength,
                        const std::string &replacement, bool triggersEnabled) {
  EditDecision decision;
  std::u32string current = codePoints(text);
  // Only edits at the end, and never of what the composition appended.
  if (end != current.size() || start > end || start < protectedLength) return decision;
  decision.allowed = true;
  if (!triggersEnabled || replacement.empty()) return decision;
  // By code point: a character outside the basic plane (an emoji) is one character, whole.
  for (char32_t c : codePoints(replacement)) {
    decision.reports.push_back({Report::Character, utf8Of(gunichar(c))});
    if (isWhitespace(gunichar(c)))
      if (auto word = tailAfterLast(current, isWhitespace)) decision.reports.push_back({Report::Word, *word});
    if (isNewline(gunichar(c)))
      if (auto line = tailAfterLast(current, isNewline)) decision.reports.push_back({Report::Line, *line});
  }
  return decision;
}

}  // namespace pim::console
