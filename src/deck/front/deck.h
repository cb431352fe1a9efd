// The deck's front: the one header that the libraries above the deck and the module include,
// declaring what they use of a live deck and nothing else.
//
// - deck_handle.h: the deck as a handle (`DeckState`, whose insides are the deck's own), the
//   origins of edits, its version and package, its undo history; open.h: opening it; undo_step.h:
//   an undo or redo step through its door;
// - edit_error.h, deck_try.h, limits.h: edit errors and the limits callers check against;
// - snapshot.h, slide_parts.h, ids.h, deck_reads.h, read_cache.h: reading it as plain values
//   (snapshots, texts, numbers) and the slides it keeps between changes; baseline.h: what the
//   package it was opened from reads as in it, right after opening;
// - text_edit.h, shape_edit.h, shape_add.h, slide_edit.h, comments_edit.h: the single edits,
//   each a change through the deck's door; edits.h: the text, shape-style and notes edits as one
//   value, as single edits, batches and proposals make them; text_fields.h: the source fields of a story's
//   paragraphs and the rule the text edits keep with them;
// - change_front.h: a change held open by a road above the deck (edit batches, proposals);
// - exchange.h: the exchange with peers; peer_update.h: a peer's update through the door.
//
// The deck's document and records (layout.h, lookups.h, map_access.h, story.h), the door and its
// proof (change.h, change_proof.h, staging.h, save_proof.h), the package written into its document
// (hydrate.h), the updates the deck holds and its session guard (held_updates.h,
// session_guard.h) and the records undo restores (required_members.h) stay inside.
// CTest `deck_front` (cmake/CheckDeckFront.cmake) holds callers to this header.
#pragma once

#include "deck/door/change_front.h"
#include "deck/store/baseline.h"
#include "deck/front/comments_edit.h"
#include "deck/store/deck_handle.h"
#include "deck/store/deck_reads.h"
#include "deck/deck_try.h"
#include "deck/edit_error.h"
#include "deck/front/edits.h"
#include "deck/front/open.h"
#include "deck/peers/exchange.h"
#include "deck/peers/peer_update.h"
#include "deck/ids.h"
#include "deck/limits.h"
#include "deck/store/read_cache.h"
#include "deck/front/shape_add.h"
#include "deck/front/shape_edit.h"
#include "deck/front/slide_edit.h"
#include "deck/slide_parts.h"
#include "deck/snapshot.h"
#include "deck/front/text_edit.h"
#include "deck/store/text_fields.h"
#include "deck/undo/undo_step.h"
