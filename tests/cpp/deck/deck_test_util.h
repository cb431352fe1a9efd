// Helpers of the deck-store tests: documents with the six roots, and members written in every
// wire form a peer may use.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "crdt/any.h"
#include "crdt/array.h"
#include "crdt/doc.h"
#include "crdt/map.h"
#include "crdt/text.h"
#include "deck/edit_error.h"
#include "deck/store/layout.h"

namespace qp::deck {
inline void PrintTo(const EditError& e, std::ostream* os) { *os << e.message(); }
}  // namespace qp::deck

namespace qp::deck::test {

inline std::shared_ptr<crdt::Doc> new_doc(uint64_t client = 1) {
  return std::shared_ptr<crdt::Doc>(std::move(crdt::Doc::create(client).value()));
}

// Creates the six roots (array for the slide order, maps for the others).
inline void add_roots(crdt::Doc& doc) {
  ASSERT_TRUE(doc.get_or_create_root(kRootSlideOrder, crdt::TypeRef::Array));
  for (const char* name : {kRootMeta, kRootSlides, kRootShapes, kRootStories, kRootComments}) {
    ASSERT_TRUE(doc.get_or_create_root(name, crdt::TypeRef::Map));
  }
}

inline crdt::Branch* root(crdt::Doc& doc, const char* name) { return doc.find_root(name); }

inline void set(crdt::Transaction& txn, crdt::Branch* map, const std::string& key, crdt::Any value) {
  ASSERT_TRUE(crdt::map_set(txn, map, key, crdt::Input::value(std::move(value))));
}

inline crdt::Branch* set_map(crdt::Transaction& txn, crdt::Branch* map, const std::string& key) {
  return crdt::map_set(txn, map, key, crdt::Input::shared(crdt::TypeRef::Map)).value();
}

inline crdt::Any strings(std::initializer_list<const char*> items) {
  crdt::Any::Array a;
  for (const char* s : items) a.push_back(crdt::Any::string(s));
  return crdt::Any::array(std::move(a));
}

// The error text of a failed result.
template <class R>
std::string error_of(const R& r) {
  return r ? std::string("<ok>") : r.error().message();
}

}  // namespace qp::deck::test
