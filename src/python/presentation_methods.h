// The bodies of the "Presentation" members that work today, each an entry of its calling kind
// (python/entry.h); presentation.cpp lists them in the class's method and property tables.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "deck/front/deck.h"
#include "python/args.h"
#include "python/core/values.h"
#include "python/presentation.h"

namespace qp::python {

// Reading: python/presentation_read.cpp
PyObject* presentation_snapshot(PyObject* self, PyObject* unused) noexcept;
PyObject* presentation_slide(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_story(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_media(PyObject* self, PyObject* unused) noexcept;
PyObject* presentation_version(PyObject* self, PyObject* unused) noexcept;
Py_ssize_t presentation_len(PyObject* self) noexcept;
PyObject* presentation_repr(PyObject* self) noexcept;
PyObject* presentation_getitem(PyObject* self, PyObject* key) noexcept;
// Properties; `closure` is unused.
PyObject* get_client_id(PyObject* self, void* closure) noexcept;
PyObject* get_is_collaborative(PyObject* self, void* closure) noexcept;
PyObject* get_is_edited(PyObject* self, void* closure) noexcept;
PyObject* get_author(PyObject* self, void* closure) noexcept;
int set_author(PyObject* self, PyObject* value, void* closure) noexcept;
PyObject* get_origin(PyObject* self, void* closure) noexcept;
int set_origin(PyObject* self, PyObject* value, void* closure) noexcept;
PyObject* get_slide_count(PyObject* self, void* closure) noexcept;
PyObject* get_slide_ids(PyObject* self, void* closure) noexcept;
PyObject* get_width_emu(PyObject* self, void* closure) noexcept;
PyObject* get_height_emu(PyObject* self, void* closure) noexcept;
PyObject* get_layouts(PyObject* self, void* closure) noexcept;
PyObject* get_can_undo(PyObject* self, void* closure) noexcept;
PyObject* get_can_redo(PyObject* self, void* closure) noexcept;

// Slide arguments: python/presentation_read.cpp. The position a slide key names, and the slide
// id a single edit addresses (a str is not looked up here).
Outcome<uint64_t> slide_position_from_arg(PresentationState& state, PyObject* key);
Outcome<std::string> slide_id_for_edit(PresentationState& state, PyObject* key);
// The snapshot of the committed deck; an engine error is mapped to its exception.
Outcome<deck::DeckSnapshot> snapshot_of(PresentationState& state);
// The "Deck" value of the deck now, sharing the slide values of unchanged slides.
Outcome<PyObject*> deck_value_object(PresentationState& state);

// Single edits of text, slides and shapes: python/presentation_edit.cpp
PyObject* presentation_insert_text(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_delete_text(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_format_text(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_insert_paragraph_break(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_add_text_box(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_insert_slide(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_delete_slide(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_move_slide(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_add_shape(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_move_shape(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_resize_shape(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_set_shape_rect(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_set_shape_fill(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_set_shape_stroke(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_set_shape_adjust(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_remove_shape(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;

// The slide id of a slide argument (id or position), as `slide` resolves it.
Outcome<std::string> slide_id_from_arg(PresentationState& state, PyObject* key);

// Comments: python/presentation_comments.cpp
PyObject* presentation_add_comment(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_reply_to_comment(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_set_comment_status(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_remove_comment(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_comments(PyObject* self, PyObject* unused) noexcept;
PyObject* presentation_set_comment_flavor(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* get_comment_flavor(PyObject* self, void* closure) noexcept;

// Undo and saving: python/presentation_save.cpp
PyObject* presentation_undo(PyObject* self, PyObject* unused) noexcept;
PyObject* presentation_redo(PyObject* self, PyObject* unused) noexcept;
PyObject* presentation_add_undo_barrier(PyObject* self, PyObject* unused) noexcept;
PyObject* presentation_save(PyObject* self, PyObject* unused) noexcept;
PyObject* presentation_save_path(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;

// Collaboration: python/presentation_collab.cpp
PyObject* presentation_state_vector(PyObject* self, PyObject* unused) noexcept;
PyObject* presentation_state_as_update(PyObject* self, PyObject* unused) noexcept;
PyObject* presentation_diff(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_apply_update(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;

// Rendering: python/presentation_render.cpp
// Structured export and Markdown (presentation_export.cpp).
PyObject* presentation_export_structured_json(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_export_markdown_json(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;

PyObject* presentation_render_slide(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_render_png(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
// The slide at `position` of deck `d` (the live deck, holding a proposal's edits staged in it
// when a proposal is rendered) laid out against the deck object's registered faces, as a
// "DisplayList" value.
BindingResult<DisplayListValue> slide_display_list_value(PresentationState& state, deck::DeckState& d,
                                                         uint64_t position);

// Reading content and finding text: python/presentation_content.cpp
PyObject* presentation_read_content_json(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_find_text_json(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;

// The one `request` argument of a JSON-request method, bound and converted, then measured: its
// text (a view of the argument's own UTF-8 text, valid for the call, which holds the argument),
// or the new str of the refusal to return unread when it is too long to read.
using RequestArg = std::variant<std::string_view, PyObject*>;
Outcome<RequestArg> request_text_argument(PresentationState& state, const Signature& sig, PyObject* args,
                                          PyObject* kwargs);
// A new str, or the error of making one.
Outcome<PyObject*> made_str(std::string_view text);

// Edit batches: python/presentation_batch.cpp
PyObject* presentation_apply_edits_json(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_validate_edits_json(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;

// Proposals: python/presentation_proposals.cpp
PyObject* presentation_propose_json(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_proposals_json(PyObject* self, PyObject* unused) noexcept;
PyObject* presentation_preview_proposal_json(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_accept_proposal(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_reject_proposal(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* presentation_render_proposal(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;

// Shared by the bodies: the deck engine of a state, and the NotCollaborativeError refusal.
inline deck::DeckState& engine(PresentationState& state) { return *state.opened.deck; }

// Who makes the edits of this presentation, as the deck store records it.
inline deck::EditOrigin edit_origin(const PresentationState& state) {
  return static_cast<deck::EditOrigin>(static_cast<uint8_t>(state.origin));
}

// The parameters of the edit methods: the method table and the methods read the same lists.
inline constexpr Param kInsertText[] = {pos("story_id"),  pos("index"),          pos("text"),     kw_opt("bold"),
                                 kw_opt("italic"), kw_opt("font_size"),   kw_opt("color"), kw_opt("font_family"),
                                 kw_opt("underline")};
inline constexpr Param kDeleteText[] = {pos("story_id"), pos("start"), pos("end")};
inline constexpr Param kFormatText[] = {pos("story_id"), pos("start"),        pos("end"),      kw_opt("bold"),
                                 kw_opt("italic"), kw_opt("font_size"), kw_opt("color"), kw_opt("font_family"),
                                 kw_opt("underline")};
inline constexpr Param kStoryIndex[] = {pos("story_id"), pos("index")};
inline constexpr Param kAddTextBox[] = {pos("slide"),      kw("x"),         kw("y"),           kw("width"),
                                 kw("height"),      kw_opt("text"),  kw_opt("name"),    kw_opt("bold"),
                                 kw_opt("italic"),  kw_opt("font_size"), kw_opt("color"), kw_opt("font_family"),
                                 kw_opt("underline")};
inline constexpr Param kInsertSlide[] = {pos("index"), kw_opt("layout")};
inline constexpr Param kSlide[] = {pos("slide")};
inline constexpr Param kMoveSlide[] = {pos("slide"), pos("index")};
inline constexpr Param kAddShape[] = {pos("slide"), pos("geometry"), kw("x"),           kw("y"),
                               kw("width"),  kw("height"),    kw_opt("fill"),    kw_opt("name")};
inline constexpr Param kMoveShape[] = {pos("slide"), pos("shape_id"), pos("x"), pos("y")};
inline constexpr Param kResizeShape[] = {pos("slide"), pos("shape_id"), pos("width"), pos("height")};
inline constexpr Param kShapeRect[] = {pos("slide"), pos("shape_id"), pos("x"), pos("y"), pos("width"), pos("height")};
inline constexpr Param kShapeFill[] = {pos("slide"), pos("shape_id"), pos("color")};
inline constexpr Param kShapeStroke[] = {pos("slide"), pos("shape_id"), kw_opt("color"), kw_opt("width_pt")};
inline constexpr Param kShapeAdjust[] = {pos("slide"), pos("shape_id"), pos("adjustments")};
inline constexpr Param kRemoveShape[] = {pos("slide"), pos("shape_id")};

inline Err<CallError> not_collaborative() { return fail(ExcKind::NotCollaborativeError, kNotCollaborativeText); }

}  // namespace qp::python
