/*
 * Turns the comment records of a deck document into snapshots. Listing keeps the records whose
 * slide exists and sorts them; each kept id is then looked up again and read field by field, with
 * the deck's flavour deciding how its position is rounded. A field that yields no value gets a
 * default, while an entry that is not a map fails the whole list.
 */
#include "deck/store/comments_read.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_set>

#include "crdt/map.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "parse/package/comment_parts.h"

namespace qp::deck {

namespace {

// Comment positions: a finite number truncated and saturated to i64; anything else 0.
int64_t comment_coordinate(const crdt::Branch* record, const char* key) {
  auto n = deck_map_get_number(record, key);
  return n ? comment_coordinate_emu(*n) : 0;
}

EditError not_a_map(const std::string& id) { return EditError::invalid_deck_state("comment " + id + " is not a map"); }

}  // namespace

DeckResult<model::CommentFlavor> deck_comment_flavor(const crdt::Doc& doc) {
  QP_DECK_TRY(meta, deck_root(doc, kRootMeta));
  // An absent flavour compares unequal too, so such a deck reads as Legacy.
  return deck_map_get_string(*meta, "commentFlavor") == "modern" ? model::CommentFlavor::Modern
                                                                : model::CommentFlavor::Legacy;
}

// Flattens reply chains of any stored depth: a record is a reply only when its parent is not one
// itself, so walking up the chain, reply and thread start alternate.
std::optional<std::string> comments_thread_root(const crdt::Branch* comments, const crdt::Branch* record) {
  auto parent = deck_map_get_string(record, "parentId");
  if (!parent) return std::nullopt;
  std::unordered_set<std::string> visited;
  size_t n = 0;
  std::string c = *parent;
  while (true) {
    // The visited set ends a cycle, including a record that names itself; the count bounds the
    // walk on a long chain.
    if (n == 128 || !visited.insert(c).second) return std::nullopt;
    const crdt::Branch* found = deck_map_type(comments, c, crdt::TypeRef::Map);
    // A parent without a record ends the chain uncounted, so a reply to a removed comment reads as
    // a thread start.
    if (!found) break;
    ++n;
    auto next = deck_map_get_string(found, "parentId");
    if (!next) break;
    c = std::move(*next);
  }
  // With stored parents d to c to b to a, d counts 3 and keeps c, c counts 2 and gets none, b
  // counts 1 and keeps a.
  if (n % 2 == 1) return parent;
  return std::nullopt;
}

DeckResult<std::vector<std::pair<std::string, std::string>>> deck_list_comments_by_slide(const crdt::Doc& doc) {
  QP_DECK_TRY(comments, deck_root(doc, kRootComments));
  QP_DECK_TRY(slides, deck_root(doc, kRootSlides));
  struct Kept {
    std::optional<std::string> created;
    std::string id;
    std::string slide;
  };
  std::vector<Kept> kept;
  for (auto& [key, value] : crdt::map_entries(*comments)) {
    if (value.kind != crdt::Value::Kind::Type || !value.type || value.type->type != crdt::TypeRef::Map) {
      return err(not_a_map(key));
    }
    std::string slide = deck_map_get_string(value.type, "slideId").value_or("");
    if (!crdt::map_has(*slides, slide)) continue;
    kept.push_back(Kept{deck_map_get_string(value.type, "created"), key, std::move(slide)});
  }
  // Creation times compare as text, and an absent one sorts first. The id settles equal times, so
  // the result does not depend on the order the map yields its entries.
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    return std::tie(a.created, a.id, a.slide) < std::tie(b.created, b.id, b.slide);
  });
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(kept.size());
  for (Kept& k : kept) out.emplace_back(std::move(k.id), std::move(k.slide));
  return out;
}

DeckResult<CommentSnapshot> comment_record_to_json(const crdt::Branch* comments, const std::string& comment_id,
                                                   model::CommentFlavor flavor) {
  const crdt::Branch* record = deck_map_type(comments, comment_id, crdt::TypeRef::Map);
  if (!record) return err(not_a_map(comment_id));
  CommentSnapshot s;
  s.id = comment_id;
  s.slideId = deck_map_get_string(record, "slideId").value_or("");
  s.author = deck_map_get_string(record, "author").value_or("");
  s.initials = deck_map_get_string(record, "initials").value_or("");
  s.text = deck_map_get_string(record, "text").value_or("");
  s.created = deck_map_get_string(record, "created");
  s.xEmu = comment_position_emu(flavor, comment_coordinate(record, "x"));
  s.yEmu = comment_position_emu(flavor, comment_coordinate(record, "y"));
  s.parentId = comments_thread_root(comments, record);
  s.resolved = deck_map_get_bool(record, "resolved").value_or(false);
  return s;
}

DeckResult<std::vector<CommentSnapshot>> deck_comments_list(const crdt::Doc& doc) {
  QP_DECK_TRY(comments, deck_root(doc, kRootComments));
  QP_DECK_TRY(listed, deck_list_comments_by_slide(doc));
  QP_DECK_TRY(flavor, deck_comment_flavor(doc));
  std::vector<CommentSnapshot> out;
  out.reserve(listed->size());
  for (const auto& [id, slide] : *listed) {
    QP_DECK_TRY(c, comment_record_to_json(*comments, id, *flavor));
    out.push_back(std::move(*c));
  }
  return out;
}

int64_t comment_position_emu(model::CommentFlavor flavor, int64_t emu) {
  return flavor == model::CommentFlavor::Legacy ? parse::legacy_comment_position_on_grid(emu) : emu;
}

int64_t comment_coordinate_emu(double value) {
  double t = std::trunc(value);
  // NaN fails both comparisons below and would reach the cast, where converting it is undefined.
  if (std::isnan(t)) return 0;
  // As a double this literal rounds up to 2^63, the first value that does not fit, hence `>=`.
  // Infinities saturate here as well, and -2.7 ends as -2.
  if (t >= 9223372036854775807.0) return INT64_MAX;
  if (t <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(t);
}

}  // namespace qp::deck
