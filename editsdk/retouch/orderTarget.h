// Orders in which the synthesis visits its targets.
#pragma once

#include <cstdint>

#include "editsdk/retouch/engineParams.h"
#include "editsdk/retouch/mapOps.h"

// An entry of the brushfire sort: a point and its share of its ray's reach.
struct SortElement {
  SynthPoint point;
  float proportion;
};

using SynthComparator = int (*)(const void*, const void*);

// 0, or 4 (list unchanged) when matchContextType is above 8 (unsigned).
VIX_EXPORT int32_t orderTargetPoints(const SynthParams* params, s_array* targets, void* random);

// less*: -1 when the first key is smaller, else 1; more*: the reverse.
VIX_EXPORT int lessCartesian(const void* a, const void* b);
VIX_EXPORT int moreCartesian(const void* a, const void* b);
VIX_EXPORT int lessHorizontal(const void* a, const void* b);
VIX_EXPORT int moreHorizontal(const void* a, const void* b);
VIX_EXPORT int lessVertical(const void* a, const void* b);
VIX_EXPORT int moreVertical(const void* a, const void* b);
VIX_EXPORT int lessInward(const void* a, const void* b);
VIX_EXPORT int moreInward(const void* a, const void* b);

VIX_EXPORT void orderTargetPointsRandom(s_array* targets, void* random);
VIX_EXPORT void orderTargetPointsRandomBrushfire(SynthComparator compare, s_array* targets, void* random);
VIX_EXPORT void orderTargetPointsRandomDirectional(SynthComparator compare, s_array* targets, void* random);
VIX_EXPORT void orderTargetPointsRandomSqueeze(s_array* targets, void* random);
VIX_EXPORT void randomizeBandsTargetPoints(s_array* targets, void* random);
// 401 entries: the largest squared distance met along each ray.
VIX_EXPORT void prepare_max_cartesian_along_ray(const s_array* targets, uint32_t* maxAlongRay);
VIX_EXPORT float proportion_inward(SynthPoint p, const uint32_t* maxAlongRay);
// Ray index 0 .. 400 of a direction.
VIX_EXPORT int32_t grad(SynthPoint p);
VIX_EXPORT void targetPoints_to_offsets(s_array* targets, SynthPoint center);
VIX_EXPORT void targetPoints_from_offsets(s_array* targets, SynthPoint center);
VIX_EXPORT s_array* targetPointsToSortArray(const s_array* targets, const uint32_t* maxAlongRay);
VIX_EXPORT void targetPointsFromSortArray(s_array* targets, s_array* sortArray);
VIX_EXPORT void swap_vector_elements1(s_array* list, uint32_t size, uint32_t i, uint32_t j);
