/*
 * Validates a request, derives the channel layout and passes both to engine, whose result becomes
 * the return value.
 */
#include "editsdk/retouch/imageSynth.h"

int32_t imageSynth(SynthMap* target, SynthMap* corpus, int32_t format, const SynthParams* params,
                   SynthProgressCallback progress, void* context, int* cancel, s_array* sortedOffsets,
                   s_array* corpusPoints, SynthMap* hasValue, s_array* targetPoints) {
  // Sizes are checked before the format, so 2 wins when both are wrong.
  if (target->width != corpus->width || target->height != corpus->height) return 2;
  if (!params) {
    // Rewritten on each such call, so earlier changes to the shared set are lost.
    setDefaultParams(&defaultParameters);
    params = &defaultParameters;
  }
  FormatIndices indices{};
  if (prepareImageFormatIndicesFromFormatType(&indices, format) != 0) return 1;
  return engine(*params, &indices, target, corpus, progress, context, cancel, sortedOffsets,
                corpusPoints, hasValue, targetPoints);
}
