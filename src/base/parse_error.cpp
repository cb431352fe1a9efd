/*
 * Builds package errors and their display text. The static makers fix which fields each kind
 * fills, leaving the others empty or zero, and message() reads those fields back through one
 * switch, so a maker and its case have to change together.
 */
#include "base/parse_error.h"

#include <utility>

#include "base/utf.h"

namespace qp {

namespace {

std::string parse_error_text(const PptxParseError& e) {
  using Kind = PptxParseError::Kind;
  const std::string& part = e.part;
  const std::string& detail = e.detail;
  switch (e.kind) {
    case Kind::Container:
      return "PPTX container error: " + detail;
    case Kind::MissingPart:
      return "missing required PPTX part " + part;
    case Kind::MalformedXml:
      return "malformed XML in " + part + " at byte " + std::to_string(e.offset) + ": " + detail;
    case Kind::UnsafeXml:
      return "unsafe XML in " + part + ": " + detail;
    case Kind::ResourceLimit:
      return "PPTX resource limit " + detail + " exceeded in " + part;
    case Kind::InvalidRelationship:
      return "invalid relationship target " + detail + " from " + part;
    case Kind::Write:
      return "could not write " + part + ": " + detail;
  }
  // Reached only when kind holds a value outside the enumerators. With no default label, compilers
  // can warn when a new kind lacks a case.
  return {};
}

}  // namespace

PptxParseError PptxParseError::container(std::string text) {
  // The braces fill the members in declaration order: kind, part, detail, offset. Swapping part
  // and detail in the struct would still compile but mix up the texts.
  return {Kind::Container, {}, std::move(text), 0};
}
PptxParseError PptxParseError::missing_part(std::string part) {
  return {Kind::MissingPart, std::move(part), {}, 0};
}
PptxParseError PptxParseError::malformed_xml(std::string part, std::string detail, uint64_t offset) {
  return {Kind::MalformedXml, std::move(part), std::move(detail), offset};
}
PptxParseError PptxParseError::unsafe_xml(std::string part, std::string detail) {
  return {Kind::UnsafeXml, std::move(part), std::move(detail), 0};
}
PptxParseError PptxParseError::resource_limit(std::string part, std::string limit_name) {
  return {Kind::ResourceLimit, std::move(part), std::move(limit_name), 0};
}
PptxParseError PptxParseError::invalid_relationship(std::string source_part, std::string target) {
  return {Kind::InvalidRelationship, std::move(source_part), std::move(target), 0};
}
PptxParseError PptxParseError::write(std::string part, std::string detail) {
  return {Kind::Write, std::move(part), std::move(detail), 0};
}

// Only the returned text is repaired; part and detail keep their raw bytes, and equality compares
// those.
std::string PptxParseError::message() const {
  std::string text = parse_error_text(*this);
  // Part names and details may quote bytes of the package; a message is always text.
  if (!utf8_valid(text)) return utf8_lossy(text);
  return text;
}


}  // namespace qp
