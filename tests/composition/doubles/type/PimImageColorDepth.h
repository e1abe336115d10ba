/*
 * Lists three colour depths and their string conversions; values count from 0, so
 * PimImageColorDepth_16 equals 1, not 16.
 */
#pragma once
// Test double of the colour depths.

typedef enum { PimImageColorDepth_8, PimImageColorDepth_16, PimImageColorDepth_32 } PimImageColorDepth;

PimImageColorDepth PimImageColorDepth_makeFromString(const char *str);
char *PimImageColorDepth_getString(const PimImageColorDepth value);
char *PimImageColorDepth_getSummary(const PimImageColorDepth value);
