#pragma once
// English texts for the status codes of platform services, for log messages.

#include <cstdint>

extern const char *PimOsStatus__moduleDetails;

// A new string that the caller frees: the code's text; else its four bytes between single quotes
// when all are printable ('fmt?'); else the signed decimal number.
char *PimOsStatus_getText(int32_t status);
