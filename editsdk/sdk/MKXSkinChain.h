// The GPU skin chain as the SDK core sees it. The chain lives in its own
// folder; a build without it runs every path with the skin step off.
#pragma once

#if __has_include("editsdk/sdk/skin/MKXRenderMgr.h")
#include "editsdk/sdk/skin/MKXRenderMgr.h"
#define MKX_SKIN_CHAIN 1
// A manager call that answers bool; no manager answers false.
#define MKX_SKIN_CALL(mgr, call) ((mgr) != nullptr && (mgr)->call)
#else
#define MKX_SKIN_CHAIN 0
namespace zq_realtime_skin {
class MKXRenderMgr;
}
// Settings are accepted and kept in the store; nothing draws.
#define MKX_SKIN_CALL(mgr, call) ((void)(mgr), true)
#endif
