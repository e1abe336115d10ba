#pragma once
// Test double of the blend modes: only the names the composition stores.

typedef enum { PimBlendMode_Normal = 0, PimBlendMode_LighterColor = 8 } PimBlendMode;

PimBlendMode PimBlendMode_makeFromString(const char *str);
char *PimBlendMode_getString(const PimBlendMode value);
char *PimBlendMode_getSummary(const PimBlendMode value);
