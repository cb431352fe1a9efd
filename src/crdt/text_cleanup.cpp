/*
 * Deletes formatting marks that have no effect on the content after them. cleanup_formatting_gap
 * judges the marks of one gap against the attributes at its two ends; text_cleanup_formatting runs
 * it for gap after gap, carrying the attributes along; text_cleanup_after_remote decides whether
 * that full sweep is needed, reading the remote transaction and writing only through the cleanup
 * one.
 */
#include "crdt/text_cleanup.h"

#include "crdt/branch.h"
#include "crdt/doc.h"
#include "crdt/integrate.h"
#include "crdt/item.h"
#include "crdt/struct_store.h"
#include "crdt/transaction.h"

namespace qp::crdt {
namespace {

void update_attrs(AttrMap& attrs, const ContentFormat& f) {
  if (f.value()->kind() == Any::Kind::Null) attrs.erase(f.key());
  else attrs.set(f.key(), f.value());
}

}  // namespace

uint64_t cleanup_formatting_gap(Transaction& txn, Item* start, Item* curr, const AttrMap& start_attrs,
                                AttrMap& curr_attrs) {
  Item* end = curr;
  // Works on a copy, since marks from curr onward count for the gap's end but must not leak into
  // the caller's attributes at curr.
  AttrMap end_attrs = curr_attrs;
  while (end && (!end->countable || end->deleted)) {
    if (!end->deleted) {
      if (const ContentFormat* f = item_format(end)) update_attrs(end_attrs, *f);
    }
    end = end->right;
  }
  uint64_t cleanups = 0;
  bool reached_curr = false;
  while (start && start != end) {
    // Set before the mark at curr is judged, because curr_attrs does not include that mark yet.
    if (curr == start) reached_curr = true;
    if (!start->deleted) {
      if (const ContentFormat* f = item_format(start)) {
        const Any* value = f->value().get();
        const Any* at_start = attr_or_null(start_attrs.get(f->key()));
        // With nothing set at the start, bold true then bold null before a character both go: the
        // first differs from the end's null, the second repeats the start's null.
        if (!attr_strict_equal(attr_or_null(end_attrs.get(f->key())), value) || attr_strict_equal(at_start, value)) {
          // Overridden before the next content, or already in effect: the mark changes nothing.
          std::string key = f->key();
          delete_item(txn, start);
          ++cleanups;
          // If the deleted mark supplied the value held at curr, that value is no longer in effect
          // there. When the start already had the same value, it still holds and the key stays.
          if (!reached_curr && attr_strict_equal(attr_or_null(curr_attrs.get(key)), value) &&
              !attr_strict_equal(at_start, value)) {
            curr_attrs.erase(key);
          }
        }
      }
    }
    start = start->right;
  }
  return cleanups;
}

uint64_t text_cleanup_formatting(Transaction& txn, Branch* text) {
  uint64_t res = 0;
  Item* start = text->start;
  AttrMap start_attrs;
  AttrMap current;
  for (Item* end = text->start; end; end = end->right) {
    if (end->deleted) continue;
    if (const ContentFormat* f = item_format(end)) {
      update_attrs(current, *f);
    } else {
      res += cleanup_formatting_gap(txn, start, end, start_attrs, current);
      // Taken after the gap clean-up, which may have erased keys from current.
      start_attrs = current;
      start = end;
    }
  }
  // Marks after the last content item are kept, as only a following content item closes a gap.
  return res;
}

void text_cleanup_after_remote(Transaction& remote, Transaction& cleanup, Branch* text) {
  const StructStore& store = remote.doc().store();
  bool found = false;
  // A live mark among the structs the remote transaction added (to any type).
  for (const auto& [client, structs] : store.clients) {
    if (structs.empty()) continue;
    auto it = remote.before_state().find(client);
    uint64_t before = it == remote.before_state().end() ? 0 : it->second;
    if (store_state(store, client) == before) continue;
    for (const Item* s : structs.from(before)) {
      if (!s->gc && !s->deleted && item_format(s)) {
        found = true;
        break;
      }
    }
    if (found) break;
  }
  // A mark of this text that the remote transaction deleted.
  if (!found) {
    for (const auto& [client, dels] : remote.delete_set().clients) {
      const auto* structs = store.clients.find(client);
      if (!structs || structs->empty()) continue;
      for (const DeleteRange& d : dels) {
        if (d.length == 0 || d.clock >= store_state(store, client)) continue;
        for (const Item* s : structs->from(d.clock)) {
          // A range at clock 5 of length 3 covers 5 to 7, so a struct starting at 8 ends the
          // search.
          if (s->id.clock >= d.clock + d.length) break;
          if (!s->gc && s->parent == text && item_format(s)) {
            found = true;
            break;
          }
        }
        if (found) break;
      }
      if (found) break;
    }
  }
  if (found) text_cleanup_formatting(cleanup, text);
}

}  // namespace qp::crdt
