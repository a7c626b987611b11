// An empty tool screen that no screen opens.
#pragma once

#include "app/screens/KVRBaseViewController.h"

class KVRToolViewController : public KVRBaseViewController {};
