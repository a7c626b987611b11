#pragma once
// The two shared Core Image contexts the blurs render with, made once.
#include "platform/graphics/CoreImage.h"

// Stands for the GL-backed context; ours renders on the CPU either way.
CIContext::Ref CIContext_tovikImageContext();
CIContext::Ref CIContext_tovikImageContextForSimulator();
