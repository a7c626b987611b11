// The plane homography between two sets of integer pixel points: a
// normalised direct linear transform, refined by damped Gauss–Newton on a
// Sampson-type error of every pair.
#pragma once

#include "editsdk/makeuplab/MatrixRoutines.h"

namespace QVMakeUpLab {

// H (scaled to h22 = 1) carries src[i] onto dst[i]; Hinv is its inverse as
// computed (left as it was should H be singular). Prints each pair on
// standard output. False, both outputs untouched, for fewer than four pairs,
// a point set whose x (or y) values are all equal, or a failed decomposition.
bool HomoMatrix2D_Normal(MyMatrix3x3_tag* H, MyMatrix3x3_tag* Hinv, const MyPoint_tag* src, const MyPoint_tag* dst,
                         int n);
// Refines a normalised matrix; the pixel homography of G is L·G·R.
void LMSolve(const MyMatrix3x3_tag& start, MyMatrix3x3_tag& refined, const MyPoint_tag* src, const MyPoint_tag* dst,
             int n, const MyMatrix3x3_tag& L, const MyMatrix3x3_tag& R);
// Forward differences (step 2.5e-06) of the residuals over the nine entries
// of G taken column by column; J is n × 9.
void JacobiConstruct(const MyMatrix3x3_tag& G, const MyPoint_tag* src, const MyPoint_tag* dst, int n,
                     const double* residuals, double* J, const MyMatrix3x3_tag& L, const MyMatrix3x3_tag& R);
void SampsonDistanceSqr(const MyPoint_tag* src, const MyPoint_tag* dst, int n, const MyMatrix3x3_tag& h,
                        double* residuals);
// errors: the n first components, then the n second components.
void AlgebraicDistance(const MyPoint_tag* src, const MyPoint_tag* dst, int n, double* errors,
                       const MyMatrix3x3_tag& h);

}  // namespace QVMakeUpLab
