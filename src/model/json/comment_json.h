// The JSON forms of CommentFlavor, CommentAuthor and Comment.
//
// CommentFlavor: "legacy" or "modern".
// CommentAuthor: "id", "name" (required), "initials" ("" when missing, always written),
// "lastIndex", "colorIndex" (u32), "userId", "providerId" (texts), the last four left out when
// absent and null read as absent. Positional form: all seven elements are needed, except that
// an array ending after "name" reports "lastIndex" as the missing member (position 3).
// Comment: "id", "authorId", "slidePartPath", "text" (texts), "created" (left out when
// absent), "xEmu", "yEmu" (i64), "parentId", "status" (left out when absent), "flavor"; every
// member but the three optional texts is required in an object, all ten in an array.
// Links between records (author ids, parent ids, repeated ids) are carried, never checked.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "json/enums.h"
#include "json/record.h"
#include "model/comment.h"

template <>
struct qp::json::UnitEnum<qp::model::CommentFlavor> {
  static constexpr std::string_view name = "CommentFlavor";
  static constexpr std::array<std::string_view, 2> names = {"legacy", "modern"};
};

template <>
struct qp::json::Record<qp::model::CommentAuthor> {
  using A = qp::model::CommentAuthor;
  static constexpr std::string_view name = "CommentAuthor";
  static constexpr auto fields = std::make_tuple(
      field("id", &A::id), field("name", &A::name), defaulted("initials", &A::initials),
      field("lastIndex", &A::lastIndex, Write::OmitWhenAbsent),
      field("colorIndex", &A::colorIndex, Write::OmitWhenAbsent),
      field("userId", &A::userId, Write::OmitWhenAbsent),
      field("providerId", &A::providerId, Write::OmitWhenAbsent));
};

template <>
struct qp::json::Record<qp::model::Comment> {
  using C = qp::model::Comment;
  static constexpr std::string_view name = "Comment";
  static constexpr auto fields = std::make_tuple(
      field("id", &C::id), field("authorId", &C::authorId),
      field("slidePartPath", &C::slidePartPath), field("text", &C::text),
      field("created", &C::created, Write::OmitWhenAbsent), field("xEmu", &C::xEmu),
      field("yEmu", &C::yEmu), field("parentId", &C::parentId, Write::OmitWhenAbsent),
      field("status", &C::status, Write::OmitWhenAbsent), field("flavor", &C::flavor));
};
