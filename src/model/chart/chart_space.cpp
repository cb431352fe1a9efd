#include "model/chart/chart_space.h"

namespace qp::model {

ChartSpace::ChartSpace(const ChartSpace&) = default;
ChartSpace::ChartSpace(ChartSpace&&) noexcept = default;
ChartSpace& ChartSpace::operator=(const ChartSpace&) = default;
ChartSpace& ChartSpace::operator=(ChartSpace&&) noexcept = default;
ChartSpace::~ChartSpace() = default;
bool ChartSpace::operator==(const ChartSpace&) const = default;

}  // namespace qp::model
