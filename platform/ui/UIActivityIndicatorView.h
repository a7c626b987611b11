// UIActivityIndicatorView lives in UIControls.h with the other small controls.
#pragma once

#include "platform/ui/UIControls.h"
