// The package document: the JSON form of one whole PptxPackage, as the deck store keeps it
// ("packageJson") and reads it back when it rebuilds the package model.
//
// Fourteen members, in this order (the writer's key order and the positional order):
//   "presentation", "slides", "layouts", "masters", "themes"   required, always written
//   "charts"            [] when missing, always written
//   "diagramDrawings"   [] when missing, left out when empty
//   "media"             required, always written
//   "tableStyles"       no default id and no styles when missing; left out at that value
//   "commentAuthors", "comments"   [] when missing, left out when empty
//   "commentFlavor"     "legacy" or "modern"; null or missing for none, left out when absent
//   "relationships"     required, always written, keys in ascending byte order
//   "shapeElements"     "withoutConnectors" when missing; written only as "withConnectors"
// In the positional form an array may end before any member that has a default; it fails at
// the first required one ("invalid length 7, expected struct PptxPackage with 14 elements" for
// an array of five). The members not in the JSON form (source parts and bytes, shape source
// records, notes parts) are left empty by the readers.
//
// The writer stops at the first member that cannot be written (a shape node holding a
// non-finite number where one is required) and returns its refusal; the readers return the
// package or the first error, never a partial package.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/result.h"
#include "json/enums.h"
#include "json/json_error.h"
#include "json/reader.h"
#include "json/compiled.h"
#include "json/record.h"
#include "json/writer.h"
#include "model/json/comment_json.h"
#include "model/json/media_json.h"
#include "model/json/presentation_json.h"
#include "model/json/relationship_json.h"
#include "model/json/slide_master_json.h"
#include "model/json/slide_parts_json.h"
#include "model/json/table_style_json.h"
#include "model/json/theme_json.h"
#include "model/package.h"

template <>
struct qp::json::UnitEnum<qp::model::ShapeElements> {
  static constexpr std::string_view name = "ShapeElements";
  static constexpr std::array<std::string_view, 2> names = {"withConnectors",
                                                            "withoutConnectors"};
};

template <>
struct qp::json::Record<qp::model::PptxPackage> {
  using P = qp::model::PptxPackage;
  static qp::model::ShapeElements without_connectors() {
    return qp::model::ShapeElements::WithoutConnectors;
  }
  static constexpr std::string_view name = "PptxPackage";
  static constexpr auto fields = std::make_tuple(
      field("presentation", &P::presentation),
      field("slides", &P::slides),
      field("layouts", &P::layouts),
      field("masters", &P::masters),
      field("themes", &P::themes),
      defaulted("charts", &P::charts),
      defaulted("diagramDrawings", &P::diagramDrawings, Write::OmitWhenEmpty),
      field("media", &P::media),
      defaulted("tableStyles", &P::tableStyles, Write::OmitWhenDefault),
      defaulted("commentAuthors", &P::commentAuthors, Write::OmitWhenEmpty),
      defaulted("comments", &P::comments, Write::OmitWhenEmpty),
      defaulted("commentFlavor", &P::commentFlavor, Write::OmitWhenAbsent),
      field("relationships", &P::relationships),
      defaulted("shapeElements", &P::shapeElements, Write::OmitWhenDefault, &without_connectors));
};

// Compiled once, in package_json.cpp (json/compiled.h).
template <>
struct qp::json::JsonType<qp::model::PptxPackage>
    : qp::json::CompiledJson<qp::model::PptxPackage> {};
extern template struct qp::json::CompiledJson<qp::model::PptxPackage>;

namespace qp::model {

// The stored JSON text of a package, held as the text around its media parts' Base64 and the
// parts' bytes themselves: the Base64 is encoded whenever the text is read or sent. A package
// opened from an archive leaves its media there, so the text then costs nothing for them beside
// the archive the package keeps anyway.
class StoredPackageText {
 public:
  // The whole text's length.
  uint64_t size() const { return size_; }
  // The text in order through `piece`: the text around the media as it is, each part's Base64 in
  // pieces as its bytes are read. A part that cannot be read stops the text there with the
  // archive reader's words ("read failed for {part path}: {fault}").
  Status<json::JsonWriteError> each_piece(const std::function<void(std::string_view)>& piece) const;
  // The whole text in a buffer of exactly its length.
  Result<std::string, json::JsonWriteError> text() const;

 private:
  friend Result<StoredPackageText, json::JsonWriteError> package_stored_text(const PptxPackage&,
                                                                            json::WrittenTextAudit*);
  struct Media {
    size_t offset = 0;  // where the Base64 goes in the text of `frame_`
    std::string partPath;
    MediaBytes bytes;  // shared with the package's part when archived
  };
  // The text around the media in blocks, in order (one block for a short text): a long text is
  // written a block at a time, never copied to grow.
  std::vector<std::string> frame_;
  std::vector<Media> media_;
  uint64_t size_ = 0;
};

// The package's stored text. `audit`, when given, receives what the writer noted about the text
// (the Base64, valid by construction, adds nothing to it).
Result<StoredPackageText, json::JsonWriteError> package_stored_text(const PptxPackage& package,
                                                                   json::WrittenTextAudit* audit = nullptr);
// The same text whole, in a buffer of exactly its length: the media parts' Base64 is encoded
// straight into its place as each part's content is read, so the text is never grown or copied.
Result<std::string, json::JsonWriteError> package_stored_json(const PptxPackage& package,
                                                              json::WrittenTextAudit* audit = nullptr);
// Appends the package document to `out`. On a refusal `out` holds the text up to the member
// that failed, which the caller discards.
Status<json::JsonWriteError> package_serialize_compact(const PptxPackage& package,
                                                       std::string& out);

// Reads one package document at the reader's position (object or positional form).
bool package_deserialize_json(json::JsonReader& reader, PptxPackage& out);

// Reads a whole stored package document: nesting limit of 128, nothing but whitespace after
// the document; errors carry " at line {} column {}".
Result<PptxPackage, json::JsonError> package_from_stored_json(std::string_view text);

}  // namespace qp::model
