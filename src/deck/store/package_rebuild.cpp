#include "deck/store/package_rebuild.h"

#include <cmath>

#include "crdt/map.h"
#include "deck/store/deck_snapshot.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/store/source_shapes.h"
#include "model/json/package_json.h"

namespace qp::deck {

namespace {

bool accepted_schema_version(const crdt::Content* content) {
  const auto* any = content ? std::get_if<crdt::ContentAny>(content) : nullptr;
  if (!any || any->values.empty()) return false;
  const crdt::Any& a = any->values.back();
  double v;
  if (a.is_number() && std::isfinite(a.as_number())) v = a.as_number();
  else if (a.kind() == crdt::Any::Kind::BigInt) v = static_cast<double>(a.as_bigint());
  else return false;
  return v == 2.2 || v == 2.1 || v == 1.0 || v == 2.0;
}

// The meta members a document needs to make a deck. A deck holding the package it was opened
// from reads none of "schemaVersion", "fingerprint" and "packageJson": the session's layout is the
// one it wrote at opening, an update of another file is told by its opening client (not by this
// member), and the package is the source; a peer's change of them reads as nothing and only the
// meta map itself is required. A document without its source package needs all three, and the
// package data is read back into `package`.
DeckStatus check_meta_members(const crdt::Doc& doc, std::optional<model::PptxPackage>* package) {
  QP_DECK_TRY(meta, deck_root(doc, kRootMeta));
  if (!package) return Unit{};
  if (!accepted_schema_version(deck_map_content(*meta, "schemaVersion"))) {
    return err(EditError::invalid_deck_state("unsupported deck schema version"));
  }
  if (!deck_map_get_string(*meta, "fingerprint")) return err(EditError::invalid_deck_state("missing fingerprint"));
  const auto* data = std::get_if<crdt::ContentBinary>(deck_map_content(*meta, "packageJson"));
  if (!data) return err(EditError::invalid_deck_state("missing package data"));
  std::string made;
  auto parsed = model::package_from_stored_json(data->read(made));
  if (!parsed) return err(EditError::invalid_deck_state(parsed.error().text()));
  *package = std::move(*parsed);
  return Unit{};
}

}  // namespace

DeckResult<DecodedMeta> package_from_meta(const crdt::Doc& doc, const model::PptxPackage* source_package) {
  DecodedMeta out;
  QP_DECK_TRY(members, check_meta_members(doc, source_package ? nullptr : &out.package));
  const model::PptxPackage& package = source_package ? *source_package : *out.package;
  QP_DECK_TRY(snapshot, deck_snapshot(doc, package));
  out.snapshot = std::move(*snapshot);
  return out;
}

DeckStatus deck_check_meta_members(const crdt::Doc& doc) { return check_meta_members(doc, nullptr); }

DeckResult<DecodedMeta> package_from_meta(const DeckState& deck) {
  return package_from_meta(*deck.doc, deck_source(deck));
}

DeckResult<std::vector<std::string>> package_check_meta(const crdt::Doc& doc, const model::PptxPackage& source_package,
                                                        SlideContexts* contexts, CheckedSlides* keep) {
  QP_DECK_TRY(members, check_meta_members(doc, nullptr));
  QP_DECK_TRY(size, deck_snapshot_check(doc, source_package, contexts, keep));
  return std::move(size->listedIds);
}

}  // namespace qp::deck
