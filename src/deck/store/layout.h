// The layout of a deck document: six root types, one record per slide, shape and comment, one
// story text per text flow; the identifiers that name them are in ids.h and below.
//
//   "pptx:meta"         map    deck-level members (schema version, fingerprint, slide size,
//                              the package data as a byte buffer, comment flavour)
//   "pptx:slide-order"  array  slide ids in deck order
//   "pptx:slides"       map    slide id -> slide record (nested map)
//   "pptx:shapes"       map    shape id -> shape record, group members included, all flat
//   "pptx:stories"      map    story id -> story text (story.h)
//   "pptx:comments"     map    comment id -> comment record
//
// Numbers are stored as floats; integer members are read back by the integer rule of
// map_access.h. "textStories" and "children" of a shape record are plain string lists replaced
// whole, never collaborative arrays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/value.h"
#include "deck/ids.h"
#include "deck/slide_parts.h"
#include "model/shape_tree.h"

namespace qp::deck {

inline constexpr const char* kRootMeta = "pptx:meta";
inline constexpr const char* kRootSlideOrder = "pptx:slide-order";
inline constexpr const char* kRootSlides = "pptx:slides";
inline constexpr const char* kRootShapes = "pptx:shapes";
inline constexpr const char* kRootStories = "pptx:stories";
inline constexpr const char* kRootComments = "pptx:comments";

// The identifiers of shapes (`position` is the shape's position text, "3", "3.1"), of a group
// member's position and of a paragraph mark (a shape's stories: ids.h).
std::string shape_id_for(std::string_view slide_id, std::string_view position);  // "{}:shape:{}"
std::string child_position_text(std::string_view parent, uint64_t index);      // "{}.{}"
std::string paragraph_id_for(std::string_view story_id, uint64_t position);     // "para:{}:{}"
// paragraph_id_for written into `out`, whose buffer is kept for the next id.
void paragraph_id_into(std::string& out, std::string_view story_id, uint64_t position);

// The schema version the hydrate writer stores, and the versions a reader accepts.
inline constexpr double kSchemaVersion = 2.2;

// The entry's text when it is a plain string; none for every other value.
std::optional<std::string> deck_value_as_string(const crdt::Value& value);

// The comment entry's key when its value is a nested map whose "slideId" is a string equal
// to `slide_id`.
std::optional<std::string> deck_comment_key_for_slide(const std::string& key, const crdt::Value& value,
                                                      std::string_view slide_id);

}  // namespace qp::deck
