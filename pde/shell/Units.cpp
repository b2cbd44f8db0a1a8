// Length conversions.
#include "Units.h"

#include <cmath>

// PointToMM: points to tenths of a millimetre, snapping near whole millimetres.
//
// The arithmetic is single precision except the product and the comparisons,
// which are double; paper sizes of the PPD and of the ticket are matched on
// the exact results, so the mix of precisions is kept as it is.
float PointToMM(float points) {
  float mm = static_cast<float>(static_cast<double>(points) * 0.3527777778);
  // Beyond the range of int a float has no fraction left to snap, and NaN has
  // none at all; converting them to int would be undefined.
  if (!(std::fabs(mm) < 2147483648.0f)) return mm * 10.0f;
  int whole = static_cast<int>(mm);
  float fraction = mm - static_cast<float>(whole);
  if (static_cast<double>(fraction) > 0.9)
    mm = static_cast<float>(whole + 1);
  else if (static_cast<double>(fraction) < 0.2)
    mm = static_cast<float>(whole);
  return mm * 10.0f;
}
