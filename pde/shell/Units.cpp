// Length conversions.
#include "Units.h"

// PointToMM: points to tenths of a millimetre, snapping near whole millimetres.
//
// The arithmetic is single precision except the product and the comparisons,
// which are double; paper sizes of the PPD and of the ticket are matched on
// the exact results, so the mix of precisions is kept as it is.
float PointToMM(float points) {
  float mm = static_cast<float>(static_cast<double>(points) * 0.3527777778);
  int whole = static_cast<int>(mm);
  float fraction = mm - static_cast<float>(whole);
  if (static_cast<double>(fraction) > 0.9)
    mm = static_cast<float>(whole + 1);
  else if (static_cast<double>(fraction) < 0.2)
    mm = static_cast<float>(whole);
  return mm * 10.0f;
}
