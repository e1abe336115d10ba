#include "type/PimText.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

char *PimText_format(const char *format, ...) {
  va_list args, measure;
  va_start(args, format);
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  char *text = nullptr;
  if (length >= 0 && (text = static_cast<char *>(std::malloc(static_cast<std::size_t>(length) + 1))))
    std::vsnprintf(text, static_cast<std::size_t>(length) + 1, format, args);
  va_end(args);
  return text;
}
