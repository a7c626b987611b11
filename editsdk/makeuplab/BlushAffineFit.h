// The affine map that lays the blush material onto a face: extra point pairs
// on the perpendicular bisectors of chosen landmark pairs, then a linear
// least-squares fit from face pixels to material pixels.
#pragma once

#include "editsdk/makeuplab/MatrixRoutines.h"

namespace QVMakeUpLab {

// Appends the derived pairs to both arrays (each must hold n + 44 points)
// and stores their number, 40 or 44, in *count. The painter's 23-point
// layout is read up to index 18; with fewer points nothing is appended and
// *count is 0.
void SetBlushAffMathcPts(MyPoint_tag* tmpl, MyPoint_tag* face, int n, int* count);
// Least-squares affine map src → dst and its inverse; false, both matrices
// untouched, when the normal equations cannot be factorised (for example
// all source points on one line).
bool AffineMatrix2D(MyMatrix2x3_tag* forward, MyMatrix2x3_tag* inverse, const MyPoint_tag* src,
                    const MyPoint_tag* dst, int n);
// The two points on the perpendicular bisector of a and b one sixth of |ab|
// from the midpoint: the upper one first, or the left one when a and b lie
// on one vertical line. Coordinates are truncated.
void ConstructPerpendicularPt(MyPoint_tag a, MyPoint_tag b, MyPoint_tag* first, MyPoint_tag* second);
// Integer distance, truncated.
int Distiance(const MyPoint_tag& a, const MyPoint_tag& b);

}  // namespace QVMakeUpLab
