// The VixMT worker pool: a fixed set of threads running queued tasks in order.
#pragma once

#include <cstdint>

#include "editsdk/vix/VixComdef.h"

struct VixMTEngine;
typedef void (*VixMTTaskFunc)(void* arg);

extern "C" {
// Starts min(n, cores) workers (n = 0: cores); cores is clamped to 1..8.
VIX_EXPORT VixMTEngine* VixMTEngineInit(uint32_t n);
// n != 0: n workers (at most 8); n = 0: cores bounded by hi, then by lo.
VIX_EXPORT VixMTEngine* VixMTEngineInit2(uint32_t n, uint32_t lo, uint32_t hi);
// Task id >= 0; -1 null engine; -2 when 32 tasks are pending.
VIX_EXPORT int32_t VixMTEnqueueTask(VixMTEngine* engine, VixMTTaskFunc fn, void* arg);
// 0 once the task has finished; -1 null engine; -3 for an id that is not
// outstanding (never issued, already waited for, or finished while 32 plus
// the worker count other finished ids were waiting, so it was not recorded).
VIX_EXPORT int32_t VixMTWaitTask(VixMTEngine* engine, int32_t id);
// 0 after joining the workers; -1 null engine; -2 already stopping.
VIX_EXPORT int32_t VixMTEngineUninit(VixMTEngine* engine);
VIX_EXPORT int32_t VixMTThreadNum(VixMTEngine* engine);
VIX_EXPORT int32_t VixMTTaskQueueSize(VixMTEngine* engine);
}

namespace VixMTTesting {
// Replaces the processor count the start functions see (0 restores the system's).
VIX_EXPORT void setConfiguredProcessors(int n);
VIX_EXPORT void setNextTaskId(VixMTEngine* engine, uint32_t id);
// Tasks issued whose finished id is neither recorded nor dropped yet.
VIX_EXPORT uint32_t unsettledTasks(VixMTEngine* engine);
}  // namespace VixMTTesting
