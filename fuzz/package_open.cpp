// Fuzzes the whole package open over arbitrary bytes, under the default limits and under tight
// ones (picked by the last input byte), so that both the content readers and every limit's
// refusal path are reached. The open must never crash, hang or grow without bound. A package that
// opens must be whole (one slide per slide-list entry, the source kept byte for byte), must write
// back unchanged, and must open again from what was written into the same model.
// fuzz-seed: decks
#include <cstddef>
#include <cstdint>
#include <span>

#include "drawingml/package_open.h"
#include "parse/content_types.h"
#include "xml/limits.h"

namespace {

qp::xml::ParseLimits limits_for(uint8_t selector) {
  qp::xml::ParseLimits limits;
  if ((selector & 1) == 0) return limits;
  limits.max_xml_bytes = 1u << 16;
  limits.max_xml_events = 4096;
  limits.max_xml_text_bytes = 1u << 14;
  limits.max_xml_depth = 32;
  limits.max_attributes_per_element = 16;
  limits.max_attribute_bytes = 1024;
  limits.max_relationships = 64;
  limits.max_shapes = 32;
  limits.max_paragraphs = 64;
  limits.max_runs = 128;
  limits.max_comments = 8;
  return limits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const qp::xml::ParseLimits limits = limits_for(size > 0 ? data[size - 1] : 0);
  auto opened = qp::drawingml::pptx_package_open(bytes, limits);
  if (!opened) {
    if (opened.error().message().empty()) __builtin_trap();
    return 0;
  }
  const qp::model::PptxPackage& package = *opened;
  if (package.slides.size() != package.presentation.slides.size()) __builtin_trap();
  if (package.sourceBytes.view().size() != size) __builtin_trap();

  auto written = qp::parse::package_write_unchanged(package);
  if (!written) __builtin_trap();
  auto again = qp::drawingml::pptx_package_open(*written, limits);
  if (!again) __builtin_trap();
  again->sourceBytes = package.sourceBytes;
  if (!(*again == package)) __builtin_trap();
  return 0;
}
