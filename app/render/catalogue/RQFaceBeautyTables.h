// The catalogue's family tables (private to the catalogue).
#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rqcatalogue {

// Key and record, in table order.
using Table = std::vector<std::pair<std::string, NSDictionary>>;

Table p_skinColorDataWithSubFeatureKey();
Table p_lipGlossDataWithSubFeatureKey();
Table p_blusherDataWithSubFeatureKey();
Table p_shadownColorDataWithSubFeatureKey();
Table p_eyebrowDataWithSubFeatureKey();
Table p_eyelashDataWithSubFeatureKey();
Table p_eyelinerDataWithSubFeatureKey();
Table p_eyeShadowDataWithSubFeatureKey();
Table p_pupilDataWithSubFeatureKey();

// nullptr for a number that names no family.
Table (*builderForType(int64_t type))();
extern const int64_t kFamilies[9];

}  // namespace rqcatalogue
