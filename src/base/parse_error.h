// PptxParseError: the one error of reading a package and of writing one back. The ZIP layer,
// the bounded XML reader, the package open's structural checks, the counting steps of the
// content parsers and the package writer all end as one of its seven kinds.
#pragma once

#include <cstdint>
#include <string>

namespace qp {

struct PptxParseError {
  enum class Kind : uint8_t {
    Container = 0,            // text: the ZIP layer's message
    MissingPart = 1,          // part
    MalformedXml = 2,         // part, detail, offset
    UnsafeXml = 3,            // part, detail (a fixed phrase)
    ResourceLimit = 4,        // part, detail = the limit's name
    InvalidRelationship = 5,  // part = owning part, detail = target
    Write = 6,                // part, detail
  };

  Kind kind = Kind::Container;
  std::string part;
  std::string detail;
  uint64_t offset = 0;

  static PptxParseError container(std::string text);
  static PptxParseError missing_part(std::string part);
  static PptxParseError malformed_xml(std::string part, std::string detail, uint64_t offset);
  static PptxParseError unsafe_xml(std::string part, std::string detail);
  static PptxParseError resource_limit(std::string part, std::string limit_name);
  static PptxParseError invalid_relationship(std::string source_part, std::string target);
  static PptxParseError write(std::string part, std::string detail);

  // The display text, e.g. "malformed XML in ppt/slides/slide1.xml at byte 0: multiple root
  // elements". Always valid UTF-8: ill-formed bytes quoted from a part become U+FFFD.
  std::string message() const;

  bool operator==(const PptxParseError&) const = default;
};

// The fixed details of unsafe XML.
inline constexpr const char* kUnsafeDtd = "DTD/entity declarations are forbidden";
inline constexpr const char* kUnsafeEntity = "non-predefined or illegal entity reference";

}  // namespace qp
