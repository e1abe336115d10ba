/*
 * Lists the units that window sizes are given in, numbered 0 to 2 in order, with their string
 * conversions.
 */
#pragma once
// Test double of the coordinate units.

typedef enum { PimCoordinateUnit_Points, PimCoordinateUnit_Pixels, PimCoordinateUnit_Composition } PimCoordinateUnit;

PimCoordinateUnit PimCoordinateUnit_makeFromString(const char *str);
char *PimCoordinateUnit_getString(const PimCoordinateUnit value);
char *PimCoordinateUnit_getSummary(const PimCoordinateUnit value);
