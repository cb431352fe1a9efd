// The deck's front: the one header that the libraries above the deck and the module include.
// It gathers what they use of a live deck: opening (open.h), the deck and its edit errors
// (deck_state.h, edit_error.h, deck_try.h, limits.h), reading it as plain values (snapshot.h,
// deck_snapshot.h, deck_reads.h, read_cache.h, slide_parts.h, ids.h, comments_read.h), edits
// (text_edit.h, shape_edit.h, shape_add.h, slide_edit.h, notes_remove.h, comments_edit.h,
// comment_ids.h), tentative changes, their proofs and their adoption (staging.h, updates.h), the
// exchange with peers (peer_update.h, session_guard.h), undo (undo_step.h) and the package a deck
// was opened from (package_rebuild.h).
//
// The deck's records (layout.h), their members (map_access.h, lookups.h) and its story texts
// (story.h) are the deck's own: callers read them through deck_reads.h, which gives snapshots
// and plain values, so that the record layout can change without them.
#pragma once

#include "deck/change.h"
#include "deck/comment_ids.h"
#include "deck/comments_edit.h"
#include "deck/comments_read.h"
#include "deck/deck_reads.h"
#include "deck/deck_snapshot.h"
#include "deck/deck_state.h"
#include "deck/deck_try.h"
#include "deck/edit_error.h"
#include "deck/ids.h"
#include "deck/limits.h"
#include "deck/notes_remove.h"
#include "deck/open.h"
#include "deck/package_rebuild.h"
#include "deck/peer_update.h"
#include "deck/read_cache.h"
#include "deck/save_proof.h"
#include "deck/session_guard.h"
#include "deck/shape_add.h"
#include "deck/shape_edit.h"
#include "deck/slide_edit.h"
#include "deck/slide_parts.h"
#include "deck/snapshot.h"
#include "deck/staging.h"
#include "deck/text_edit.h"
#include "deck/undo_step.h"
#include "deck/updates.h"
