// A package written into a deck's document: the document a deck is made of, and the whole deck
// layout of a package written into it as opening writes it (open.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crdt/doc.h"
#include "deck/edit_error.h"
#include "deck/store/write_counts.h"
#include "model/package.h"
#include "model/theme.h"

namespace qp::deck {

// A document of a deck: its client id, UTF-16 offsets, a fresh random GUID, no clean-up of
// formatting marks after remote transactions, and the cap on what it keeps waiting for missing
// updates.
DeckResult<std::shared_ptr<crdt::Doc>> deck_new_document(
    uint64_t client_id, uint64_t max_pending_structs = crdt::kDefaultMaxPendingStructs);

// Writes the whole deck layout of `package` into `doc` in one "pptx:bootstrap" transaction;
// `sources`, when given, takes the source of each story written from a text body read from XML.
DeckStatus deck_hydrate_package(crdt::Doc& doc, const model::PptxPackage& package, const std::string& fingerprint,
                                StorySources* sources = nullptr);

// Writes one shape record (and its stories, and for a group its members) and returns its id.
DeckResult<std::string> deck_write_shape_record(crdt::Transaction& txn, crdt::Branch* shapes, crdt::Branch* stories,
                                                const std::string& slide_id, const std::string& position,
                                                const model::ShapeNode& node, const model::Theme* theme,
                                                StorySources* sources = nullptr);

}  // namespace qp::deck
