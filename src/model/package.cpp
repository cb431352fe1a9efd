#include "model/package.h"

namespace qp::model {

PptxPackage::PptxPackage(const PptxPackage&) = default;
PptxPackage::PptxPackage(PptxPackage&&) noexcept = default;
PptxPackage& PptxPackage::operator=(const PptxPackage&) = default;
PptxPackage& PptxPackage::operator=(PptxPackage&&) noexcept = default;
PptxPackage::~PptxPackage() = default;
bool PptxPackage::operator==(const PptxPackage&) const = default;

}  // namespace qp::model
