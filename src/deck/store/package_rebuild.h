// Tying the package model to the deck document: `package_from_meta` proves that a document
// still makes a deck (meta members, package data, a snapshot, every story well formed) and rebuilds the package model from the stored package data when the
// caller holds none. What the source package reads as right after opening is in baseline.h.
#pragma once

#include <optional>
#include <string_view>

#include "crdt/doc.h"
#include "crdt/value.h"
#include "deck/store/deck_reads.h"
#include "deck/store/deck_state.h"
#include "deck/edit_error.h"
#include "deck/snapshot.h"
#include "model/package.h"
#include "model/theme.h"

namespace qp::deck {

class SlideContexts;
struct CheckedSlides;

struct DecodedMeta {
  std::optional<model::PptxPackage> package;  // parsed from "packageJson"; none when one was given
  DeckSnapshot snapshot;
};

// Every error is InvalidDeckState: "missing pptx:meta"; without a source package "unsupported
// deck schema version", "missing fingerprint", "missing package data" and the JSON reader's text;
// the snapshot's errors and the story checks.
DeckResult<DecodedMeta> package_from_meta(const crdt::Doc& doc, const model::PptxPackage* source_package);
// The same on the deck's document as it stands, with the deck's source package.
DeckResult<DecodedMeta> package_from_meta(const DeckState& deck);
// The checks of `package_from_meta` with the caller's package, keeping nothing: the snapshot is
// read shape by shape and dropped (see `deck_snapshot_check`), so a large deck's check holds
// one shape tree at a time rather than a second copy of the deck. Gives the listed slide ids.
// The meta members a deck holding its source package needs: the meta map (see
// `package_from_meta`).
DeckStatus deck_check_meta_members(const crdt::Doc& doc);
DeckResult<std::vector<std::string>> package_check_meta(const crdt::Doc& doc, const model::PptxPackage& source_package,
                                                        SlideContexts* contexts = nullptr,
                                                        CheckedSlides* keep = nullptr);

}  // namespace qp::deck
