#pragma once
// Unicode text: an immutable, NUL-terminated UTF-8 string in a reference-counted heap block.
// The null pointer is the missing text, distinct from the empty text.

#include <cstdint>

typedef const char *PimText;

// printf-style formatting into a new, unregistered buffer of exactly the text's length plus one
// byte; the caller frees it with free().
char *PimText_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
