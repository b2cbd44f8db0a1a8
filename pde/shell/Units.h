// Length conversions shared by the paper-size code.
#ifndef CHROMA_UNITS_H
#define CHROMA_UNITS_H

// A length in points as tenths of a millimetre. Values within a tenth of a
// millimetre below, or a fifth above, a whole millimetre snap to it.
float PointToMM(float points);

#endif
