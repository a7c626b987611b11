/*
 * Runs a network on an aligned chip of each face and writes a code and a class into the face
 * record. Init must succeed before Run, which maps five key points onto the reference points,
 * converts the pixels and passes the output to Decode.
 */
#include "app/face/lightface/AttributeModel.h"

#include <limits>

namespace qvlf {

AttributeModel::AttributeModel() {
  input_width = 96;
  input_height = 96;
}

AttributeModel::~AttributeModel() { Release(); }

bool AttributeModel::Init(int threads) {
  Configure(EmbeddedModelKind::kAttribute, {"619"}, nn::BILINEAR, nn::CLAMP_TO_EDGE);
  return SetUpModelSession(*this, threads, true);
}

void AttributeModel::Release() { ReleaseSession(); }

void AttributeModel::Decode(float* v, size_t n, uint32_t* code, uint32_t* klass) {
  *code = 0;
  *klass = 0;
  if (n < 11) return;
  // The first nine values and the last two are separate heads, so each is normalised by itself.
  SoftmaxInPlace(v, 9);
  SoftmaxInPlace(v + 9, 2);
  float nine[9];
  for (int i = 0; i < 9; ++i) nine[i] = v[i];
  int i1 = 0;
  for (int i = 1; i < 9; ++i)
    if (nine[i] > nine[i1]) i1 = i;
  // Taking the winner out lets the same search find the runner-up.
  nine[i1] = -std::numeric_limits<float>::infinity();
  int i2 = 0;
  for (int i = 1; i < 9; ++i)
    if (nine[i] > nine[i2]) i2 = i;
  // Winner 3 gives 5 with runner-up 2 and 6 with runner-up 4. Winner 0 stays 0, and winner 8 can
  // only give 15.
  if (i1 != 0) *code = static_cast<uint32_t>(i2 < i1 ? 2 * i1 - 1 : 2 * i1);
  *klass = v[9] < v[10] ? 1 : 0;
}

bool AttributeModel::Run(const image_info& image, std::vector<LightFaceItem>& faces) {
  if (!initialised || image.format == kNoFormatCode) return false;
  PrepareImageProcess(image.format);
  for (LightFaceItem& face : faces) {
    ChipPoint points[5];
    for (int k = 0; k < 5; ++k) points[k] = {face.key_points[k].x, face.key_points[k].y};
    const FaceChipTransform t = MakeFaceChipTransform(image.width, image.height, image.rotation, input_width,
                                                      input_height, reference_points, points);
    // Cleared first, so a face whose conversion or inference fails reads 0 while the loop goes on.
    face.attribute_code = face.attribute_class = 0;
    if (!ConvertInput(image.data, image.width, image.height, image.stride, t.matrix,
                      "Pre-process attribute input data error: %d") ||
        interpreter->runSession(session) != nn::NO_ERROR)
      continue;
    const nn::Tensor* output = interpreter->getSessionOutput(session, config.output_names[0].c_str());
    if (!output) continue;
    nn::Tensor host(output, output->getDimensionType());
    output->copyToHostTensor(&host);
    Decode(host.host<float>(), host.elementSize(), &face.attribute_code, &face.attribute_class);
  }
  return true;
}

}  // namespace qvlf
