// Slide comments and their authors, in either storage flavour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qp::model {

// How a deck stores its comments: the classic comment parts with a comment-authors part, or
// the threaded modern comments with an authors part.
enum class CommentFlavor : uint8_t { Legacy, Modern };

struct CommentAuthor {
  std::string id;
  std::string name;
  std::string initials;
  std::optional<uint32_t> lastIndex;
  std::optional<uint32_t> colorIndex;
  std::optional<std::string> userId;
  std::optional<std::string> providerId;

  bool operator==(const CommentAuthor&) const = default;
};

struct Comment {
  std::string id;  // legacy comments: "{authorId}:{idx}"
  std::string authorId;
  std::string slidePartPath;
  std::string text;
  std::optional<std::string> created;  // as written
  int64_t xEmu = 0;
  int64_t yEmu = 0;
  std::optional<std::string> parentId;  // the comment a reply answers
  std::optional<std::string> status;
  CommentFlavor flavor = CommentFlavor::Legacy;

  bool operator==(const Comment&) const = default;
};

}  // namespace qp::model
