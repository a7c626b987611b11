/*
 * Carries a face model from its compiled-in bytes to a session that is ready to run, and frames
 * into that session's input. A model calls Configure first, which picks its blob and settings,
 * then SetUpModelSession, which unscrambles the blob and builds interpreter and session. For each
 * frame PrepareImageProcess must come before ConvertInput. ReleaseSession undoes the set-up but
 * keeps the configuration. The blob table is shared by all models and guarded by one mutex.
 */
#include "app/face/lightface/ModelLoader.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "app/face/lightface/EmbeddedModels.h"
#include "app/face/lightface/nn/ModelPack.h"

namespace qvlf {
namespace {

std::mutex& models_mutex() {
  static std::mutex m;
  return m;
}

// The rows must stay in the order of EmbeddedModelKind, whose values index the table. Callers hold
// models_mutex while they touch it.
EmbeddedModel* models() {
  static EmbeddedModel table[4] = {
      {kFaceDetectionModel, kFaceDetectionModelSize},
      {kFaceTrackingModel, kFaceTrackingModelSize},
      {kFaceLandmarkModel, kFaceLandmarkModelSize},
      {kFaceAttributeModel, kFaceAttributeModelSize},
  };
  return table;
}

}  // namespace

EmbeddedModel GetEmbeddedModel(EmbeddedModelKind kind) {
  std::lock_guard<std::mutex> lock(models_mutex());
  return models()[static_cast<int>(kind)];
}

// The swap leaves the old pair in the parameter, which is then returned. The table stores the
// pointer and not the bytes, so the caller must keep them alive for as long as a model may load
// them.
EmbeddedModel ReplaceEmbeddedModel(EmbeddedModelKind kind, EmbeddedModel model) {
  std::lock_guard<std::mutex> lock(models_mutex());
  std::swap(models()[static_cast<int>(kind)], model);
  return model;
}

std::shared_ptr<uint8_t[]> LoadEmbeddedModel(const uint8_t* bytes, uint32_t size) {
  if (size == 0 || !bytes) return {};
  std::shared_ptr<uint8_t[]> buffer(new uint8_t[size]);
  nn::UnscrambleModelBytes(bytes, size, buffer.get());
  return buffer;
}

std::vector<uint8_t> ScrambleModel(const std::vector<uint8_t>& model) {
  std::vector<uint8_t> out(model.size());
  nn::ScrambleModelBytes(model.data(), model.size(), out.data());
  return out;
}

// Codes outside 0 to 4, negative ones included, count as three channels.
int32_t ChannelsOfFormat(int32_t format) {
  switch (static_cast<uint32_t>(format)) {
    case 0: return 4;
    case 1: return 3;
    case 2: return 3;
    case 3: return 1;
    case 4: return 4;
    default: return 3;
  }
}

int ThreadsOfSession(int threads) {
  if (threads == 0) return 1;
  // As unsigned, -1 becomes 4294967295 and so falls to the cap of 8 like any large count.
  return static_cast<unsigned>(threads) < 8u ? threads : 8;
}

std::shared_ptr<nn::ImageProcess> MakeImageProcess(const std::vector<float>& mean, const std::vector<float>& normal,
                                                   int32_t destination, int32_t source, nn::Filter filter,
                                                   nn::Wrap wrap) {
  nn::ImageProcess::Config c;
  c.filterType = filter;
  c.sourceFormat = source;
  c.destFormat = destination;
  // At most four values are copied, however long the vector is; with three means the fourth keeps
  // the default of the Config.
  std::copy_n(mean.begin(), std::min<size_t>(mean.size(), 4), c.mean);
  std::copy_n(normal.begin(), std::min<size_t>(normal.size(), 4), c.normal);
  c.wrap = wrap;
  return std::shared_ptr<nn::ImageProcess>(nn::ImageProcess::create(c, nullptr));
}

void ModelBase::Configure(EmbeddedModelKind kind, std::vector<std::string> outputs, nn::Filter f, nn::Wrap w) {
  config.input_names = {"input.1"};
  config.mean = {104, 117, 123};
  config.normal = {1, 1, 1};
  config.output_names = std::move(outputs);
  destination_format = nn::BGR;
  // The blob is looked up here, so a replacement made later is seen only after the next Configure.
  const EmbeddedModel blob = GetEmbeddedModel(kind);
  config.model_bytes = blob.bytes;
  config.model_size = blob.size;
  filter = f;
  wrap = w;
}

// Relies on output_names listing the scores first and the offsets second. With 1000 priors, 1800
// score values and 10000 offsets it answers min(1000, 900, 1000) = 900. A missing output gives 0
// and leaves both tensors as they were.
size_t ModelBase::ReadPriorOutputs(size_t priors, nn::Tensor* scores, nn::Tensor* offsets) const {
  const nn::Tensor* s = interpreter->getSessionOutput(session, config.output_names[0].c_str());
  const nn::Tensor* o = interpreter->getSessionOutput(session, config.output_names[1].c_str());
  if (!s || !o) return 0;
  *scores = nn::Tensor(s, s->getDimensionType());
  *offsets = nn::Tensor(o, o->getDimensionType());
  s->copyToHostTensor(scores);
  o->copyToHostTensor(offsets);
  return std::min({priors, scores->elementSize() / 2, offsets->elementSize() / 10});
}

void ModelBase::ReleaseSession() {
  initialised = false;
  channels = 0;
  cached_format = kNoFormatCode;
  // The session goes back to its interpreter while that still exists, and the raw pointers are
  // cleared before the interpreter is dropped.
  if (interpreter && session) interpreter->releaseSession(session);
  session = nullptr;
  input_tensor = nullptr;
  interpreter.reset();
  image_process.reset();
}

void ModelBase::PrepareImageProcess(int32_t format) {
  // The format alone is not enough: before the first frame cached_format is 14, which would match
  // a frame of format 14 with no image process built.
  if (format == cached_format && image_process) return;
  image_process = MakeImageProcess(config.mean, config.normal, destination_format, format, filter, wrap);
  cached_format = format;
}

bool ModelBase::ConvertInput(const uint8_t* data, uint32_t width, uint32_t height, uint32_t stride,
                             const nn::Matrix& matrix, const char* message) {
  image_process->setMatrix(matrix);
  const int code = image_process->convert(data, static_cast<int>(width), static_cast<int>(height),
                                          static_cast<int>(stride), input_tensor);
  if (code == 0) return true;
  // The message serves as the printf format, so it must take exactly one int.
  std::fprintf(stderr, message, code);
  // The input would still hold the last frame, whose pixels may be gone: the
  // networks are left nothing to read instead.
  if (input_tensor) {
    std::fill_n(input_tensor->host<float>(), input_tensor->elementSize(), 0.f);
    input_tensor->setSource({});
  }
  return false;
}

bool SetUpModelSession(ModelBase& model, int threads, bool fixed_input) {
  const std::shared_ptr<uint8_t[]> buffer = LoadEmbeddedModel(model.config.model_bytes, model.config.model_size);
  model.interpreter.reset(buffer ? nn::Interpreter::createFromBuffer(buffer.get(), model.config.model_size) : nullptr);
  model.session = nullptr;
  model.input_tensor = nullptr;
  if (!model.interpreter) {
    // A null buffer means there were no bytes to load; a buffer without an interpreter means the
    // bytes were refused.
    model.last_error = buffer ? "the model file is damaged" : "no model is built in";
    return false;
  }
  nn::BackendConfig backend;
  backend.memory = nn::BackendConfig::Memory_High;
  backend.power = nn::BackendConfig::Power_Normal;
  backend.precision = nn::BackendConfig::Precision_High;
  nn::ScheduleConfig schedule;
  schedule.type = nn::FORWARD_CPU;
  schedule.numThread = ThreadsOfSession(threads);
  schedule.mode = nn::ScheduleConfig::Op;
  schedule.backupType = nn::FORWARD_CPU;
  schedule.backendConfig = &backend;
  model.session = model.interpreter->createSession(schedule);
  if (!model.session) {
    // The reason is copied out before the reset drops the interpreter that holds it.
    model.last_error = model.interpreter->lastError();
    model.interpreter.reset();
    return false;
  }
  model.channels = ChannelsOfFormat(model.destination_format);
  model.input_tensor = model.interpreter->getSessionInput(model.session, nullptr);
  if (fixed_input) {
    // The order is batch, channels, height, width. The new shape is put to the network by
    // resizeSession, and the model data is released only after that has succeeded.
    model.interpreter->resizeTensor(model.input_tensor, {1, model.channels, model.input_height, model.input_width});
    if (model.interpreter->resizeSession(model.session) != nn::NO_ERROR) {
      model.last_error = "the network does not take its input size";
      // ReleaseSession does not touch last_error, so the reason outlives the clean-up.
      model.ReleaseSession();
      return false;
    }
    model.interpreter->releaseModel();
  }
  model.initialised = true;
  return true;
}

}  // namespace qvlf
