/*
 * Holds one process-wide parameter set and a routine that overwrites all seven fields.
 */
#include "editsdk/retouch/engineParams.h"

SynthParams defaultParameters;

void setDefaultParams(SynthParams* p) {
  p->tileHorizontally = 0;
  p->tileVertically = 0;
  p->matchContextType = 1;
  p->mapWeight = 0.5;
  p->outlierSensitivity = 0.117;
  p->patchSize = 30;
  p->maxProbeCount = 200;
}
