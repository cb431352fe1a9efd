/*
 * Holds the one compiled definition of the value members of four text records.
 */
#include "model/text.h"

namespace qp::model {

QP_MODEL_DEFAULT_VALUE_MEMBERS(RunProperties);
QP_MODEL_DEFAULT_VALUE_MEMBERS(ParagraphProperties);
QP_MODEL_DEFAULT_VALUE_MEMBERS(TextParagraph);
QP_MODEL_DEFAULT_VALUE_MEMBERS(TextBody);

}  // namespace qp::model
