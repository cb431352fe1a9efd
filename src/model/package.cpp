#include "model/package.h"

namespace qp::model {

QP_MODEL_DEFAULT_VALUE_MEMBERS(PptxPackage);

}  // namespace qp::model
