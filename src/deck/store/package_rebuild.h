// Tying the package model to the deck document: `package_from_meta` proves that a document
// still makes a deck (meta members, package data, a snapshot, every story well formed) and rebuilds the package model from the stored package data when the
// caller holds none; the baseline snapshots give, for a shape of the source package, the
// snapshot the deck reports for it right after opening, so that saving can tell what changed.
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

// The snapshot of one source shape as the deck reports it after opening (inherited transforms
// left to the caller). `position` is the shape's position text ("3", "3.1").
DeckResult<ShapeSnapshot> baseline_shape_snapshot(std::string_view slide_id, std::string_view position,
                                                  const model::ShapeNode& node, const model::Theme* theme);
// What a package's text bodies and slides read as once written into a deck
// (`story_snapshot_from_text_body`, `baseline_slide_shapes`) is declared with the deck's reads
// (deck/store/deck_reads.h).

// A value written as its stored JSON text and read back: JsonBoundary when the writer refuses,
// InvalidDeckState when the text does not read back.
DeckResult<std::optional<model::ShapeFill>> fill_store_round_trip(const std::optional<model::ShapeFill>& fill);
DeckResult<std::optional<model::ShapeOutline>> outline_store_round_trip(const std::optional<model::ShapeOutline>& outline);
DeckResult<std::optional<model::Placeholder>> placeholder_store_round_trip(const std::optional<model::Placeholder>& p);

}  // namespace qp::deck
