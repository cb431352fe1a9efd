/*
 * Copies the package's list of source parts, gives the copy and the source bytes to the preserving
 * writer, and returns its bytes or its wrapped error.
 */
#include "save/unchanged_writer.h"

#include "opc/package_writer.h"

namespace qp::save {

Result<std::vector<uint8_t>, PptxParseError> package_write_unchanged(const model::PptxPackage& package) {
  std::vector<opc::PackagePart> copy = package.sourceParts;
  auto written = opc::opc_write_preserving(copy, package.sourceBytes.view());
  if (!written) return err(PptxParseError::container(std::move(written).error()));
  return std::move(written).value();
}

}  // namespace qp::save
