// Fuzzes the whole package open over arbitrary bytes, under the default limits and under tight
// ones (picked by the last input byte), so that both the content readers and every limit's
// refusal path are reached. The open must never crash, hang or grow without bound. A package that
// opens must be whole (one slide per slide-list entry, the source kept byte for byte), must write
// back unchanged, and must open again from what was written into the same model. Chart caches
// mark points without a value with NaN, which is unequal to itself, so models that differ only
// there are compared through their package documents, where NaN is written as null (and a
// media part whose damaged entry does not read back is written without its bytes). Opening a
// deck leaves out reading the package document back when its writer noted nothing a reader may
// refuse; here every package's document is read back, and must read back whenever nothing was
// noted, into the same model.
// fuzz-seed: decks
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_target.h"
#include "parse/package/package_open_with_charts.h"
#include "json/limits.h"
#include "model/json/package_json.h"
#include "opc/package_reader.h"
#include "save/unchanged_writer.h"
#include "xml/limits.h"

namespace fuzz_package_open {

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

// Source parts are equal when they have the same names and contents. Parts left in the archive
// record where their data lies, and an unchanged write packs entries without the gaps or stray
// bytes an input may hold between them, so positions are not compared.
bool same_parts(const qp::model::PptxPackage& a, const qp::model::PptxPackage& b) {
  if (a.sourceParts.size() != b.sourceParts.size()) return false;
  for (size_t i = 0; i < a.sourceParts.size(); ++i) {
    const qp::opc::PackagePart& pa = a.sourceParts[i];
    const qp::opc::PackagePart& pb = b.sourceParts[i];
    if (pa.name != pb.name || pa.content_size() != pb.content_size()) return false;
    auto ca = qp::opc::opc_part_content(pa, a.sourceBytes.view());
    auto cb = qp::opc::opc_part_content(pb, b.sourceBytes.view());
    if (static_cast<bool>(ca) != static_cast<bool>(cb)) return false;
    if (!ca) continue;  // the same damaged entry in both, copied raw
    if (!std::ranges::equal(ca->bytes(), cb->bytes())) return false;
  }
  return true;
}

// Whether every source part's content reads back.
bool all_parts_read(const qp::model::PptxPackage& package) {
  for (const qp::opc::PackagePart& part : package.sourceParts) {
    if (!qp::opc::opc_part_content(part, package.sourceBytes.view())) return false;
  }
  return true;
}

// The package document of `package`. Media stay in the archive until read, so a damaged one
// (bad CRC, short data) cannot be written; the document is then written with no bytes for each
// media part that does not read back, so that the rest of the model is still compared (a part
// readable in one package only still differs, by its bytes).
bool written_document(const qp::model::PptxPackage& package, std::string& text) {
  if (qp::model::package_serialize_compact(package, text)) return true;
  qp::model::PptxPackage readable = package;
  bool emptied = false;
  for (qp::model::MediaPart& media : readable.media) {
    if (media.bytes.read()) continue;
    media.bytes = qp::model::MediaBytes();
    emptied = true;
  }
  text.clear();
  return emptied && qp::model::package_serialize_compact(readable, text);
}

// Equality of two opened packages in which NaN equals NaN: members outside the package
// document compare directly, the document's members through their written form.
bool same_model(const qp::model::PptxPackage& a, const qp::model::PptxPackage& b) {
  if (a == b) return true;
  if (a.sourceParts != b.sourceParts || a.slideShapeRecords != b.slideShapeRecords ||
      a.notesParts != b.notesParts) {
    return false;
  }
  std::string text_a, text_b;
  if (!written_document(a, text_a)) return false;
  if (!written_document(b, text_b)) return false;
  return text_a == text_b;
}

}  // namespace

QP_FUZZ_TARGET(package_open) {
  const std::span<const uint8_t> bytes(data, size);
  const qp::xml::ParseLimits limits = limits_for(size > 0 ? data[size - 1] : 0);
  auto opened = qp::parse::pptx_package_open(bytes, limits);
  if (!opened) {
    if (opened.error().message().empty()) __builtin_trap();
    return 0;
  }
  const qp::model::PptxPackage& package = *opened;
  if (package.slides.size() != package.presentation.slides.size()) __builtin_trap();
  if (package.sourceBytes.view().size() != size) __builtin_trap();

  qp::json::WrittenTextAudit audit;
  auto stored = qp::model::package_stored_json(package, &audit);
  if (stored) {
    auto back = qp::model::package_from_stored_json(*stored);
    if (audit.reads_back(qp::json::kNestingLimit)) {
      if (!back) __builtin_trap();
      back->sourceParts = package.sourceParts;
      back->sourceBytes = package.sourceBytes;
      back->slideShapeRecords = package.slideShapeRecords;
      back->notesParts = package.notesParts;
      if (!same_model(*back, package)) __builtin_trap();
    }
  }

  auto written = qp::save::package_write_unchanged(package);
  if (!written) {
    // Media stay in the archive until read, so a damaged one (bad CRC, short data) shows when the
    // write reads it; any other failure is a fault.
    if (all_parts_read(package)) __builtin_trap();
    return 0;
  }
  auto again = qp::parse::pptx_package_open(*written, limits);
  if (!again) __builtin_trap();
  // Parts are compared by content, each read from its own package's bytes; the rest of the model
  // then compares with the source's bytes and parts in place of the written ones.
  if (!same_parts(*again, package)) __builtin_trap();
  again->sourceBytes = package.sourceBytes;
  again->sourceParts = package.sourceParts;
  if (!same_model(*again, package)) __builtin_trap();
  return 0;
}

}  // namespace fuzz_package_open
