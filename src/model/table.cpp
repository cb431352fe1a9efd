/*
 * Holds the one compiled definition of Table's copying, moving, destruction and comparison.
 */
#include "model/table.h"

namespace qp::model {

QP_MODEL_DEFAULT_VALUE_MEMBERS(Table);

}  // namespace qp::model
