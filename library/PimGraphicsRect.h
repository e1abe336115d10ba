#pragma once
// A rectangle of the graphics window's content.

struct PimGraphicsRect {
  double x = 0, y = 0, width = 0, height = 0;  // points; origin the content's top-left, y down
  bool operator==(const PimGraphicsRect &) const = default;
};
