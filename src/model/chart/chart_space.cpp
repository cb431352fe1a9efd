/*
 * Compiles the value members of ChartSpace once, outside its header.
 */
#include "model/chart/chart_space.h"

namespace qp::model {

QP_MODEL_DEFAULT_VALUE_MEMBERS(ChartSpace);

}  // namespace qp::model
