#include "deck/store/comment_ids.h"

#include <unordered_set>

#include "crdt/map.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/source_shapes.h"

namespace qp::deck {

namespace {

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

std::string deck_new_comment_id(DeckState& deck) {
  // Identifiers held, and the GUIDs (upper case) they stand for or will be saved under.
  std::unordered_set<std::string> ids;
  std::unordered_set<std::string> guids;
  auto hold = [&](const std::string& id) {
    ids.insert(id);
    guids.insert(upper_ascii(id));
    guids.insert(guid_from_text(id));
  };
  const crdt::Branch* records = nullptr;
  if (auto comments = deck_root(*deck.doc, kRootComments)) {
    records = *comments;
    for (const auto& entry : crdt::map_entries(records)) hold(entry.first);
  }
  if (const model::PptxPackage* source = deck_source(deck)) {
    for (const model::Comment& c : source->comments) {
      hold(c.id);
      if (c.parentId) hold(*c.parentId);
    }
  }
  // A key a removed record left is taken too: undoing the removal brings the record back under it.
  return deck_new_free_id(deck, "comment", [&](const std::string& id) {
    return ids.contains(id) || guids.contains(guid_from_text(id)) ||
           (records != nullptr && crdt::map_entry(records, id) != nullptr);
  });
}

}  // namespace qp::deck
