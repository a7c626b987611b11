#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"

namespace QVMakeUpLab {

// Until the iris chain is in, every crop reports that it holds no dark eye
// region, which its callers treat as a failed detection.
int EyeIris_RadiusDetect(unsigned char*, unsigned char*, ::MyPoint_tag*, int*, int, int, int, int, cv::Mat&) {
  return 257;
}

}  // namespace QVMakeUpLab
