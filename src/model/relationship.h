// One relationship of a part (or of the package): where its identifier points.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qp::model {

// Relationship types that more than the reader names: the writer adds or prunes them and the
// export follows them.
inline constexpr std::string_view kNotesSlideRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide";
inline constexpr std::string_view kLegacyCommentsRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";
inline constexpr std::string_view kModernCommentsRelationshipType =
    "http://schemas.microsoft.com/office/2018/10/relationships/comments";
inline constexpr std::string_view kLegacyCommentAuthorsRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/commentAuthors";
inline constexpr std::string_view kModernAuthorsRelationshipType =
    "http://schemas.microsoft.com/office/2018/10/relationships/authors";

enum class TargetMode { Internal, External };

struct Relationship {
  std::string id;
  std::string relationshipType;
  std::string target;  // as written
  TargetMode targetMode = TargetMode::Internal;
  std::optional<std::string> resolvedTarget;  // part path of an internal target

  bool operator==(const Relationship&) const = default;
};

}  // namespace qp::model
