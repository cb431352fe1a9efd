// "Presentation": the single edits of text, slides and shapes. Each body binds and converts its
// arguments under a shared borrow of the deck, resolves the slide argument, runs one engine
// operation under the deck's origin (for the kinds the deck has as an edit value, the value made
// by the deck's one edit call), marks the deck edited only when that operation succeeded, and
// returns the edit's result object.
#include <array>

#include "deck/front/deck.h"
#include "python/args.h"
#include "python/objects.h"
#include "python/presentation_methods.h"

namespace qp::python {

namespace {

// Turns a deck result into a call outcome, moving either the value or the error across. The
// callers can then treat deck failures like argument failures.
template <class T>
Outcome<T> from_engine(deck::DeckResult<T>&& r) {
  if (!r) return Err<CallError>{BindingError{std::move(r.error())}};
  return std::move(*r);
}

// Binds the call to `sig` and runs `body(state, args)` under a shared borrow of the deck.
template <class Body>
PyObject* edit_entry(PyObject* self, const Signature& sig, PyObject* args, PyObject* kwargs, Body&& body) noexcept {
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      // Binding happens inside the borrow, unlike in the comment methods. A deck that cannot be
      // borrowed is therefore reported before a missing or unknown argument.
      auto a = CallArgs::bind(sig, args, kwargs);
      if (!a) return Err<CallError>{std::move(a.error())};
      // The borrow lasts until the body returns, so the deck edit and the building of its result
      // object both run under it.
      return body(state, *a);
    });
  });
}

// Optional arguments: absent or None is "not given".
bool given(PyObject* v) { return v != nullptr && v != Py_None; }

// An optional str with three outcomes: a conversion error, an empty optional when not given, or
// the text. An empty string is a given value and stays distinct from None.
Outcome<std::optional<std::string>> opt_str(const CallArgs& a, size_t i) {
  if (!given(a.get(i))) return std::optional<std::string>{};
  auto v = arg_str(a.get(i), a.name(i));
  if (!v) return Err<CallError>{std::move(v.error())};
  return std::optional<std::string>{std::move(*v)};
}

// False is a given value here, not the same as absent: `bold=False` reaches the deck as false,
// while `bold=None` reaches it as no value.
Outcome<std::optional<bool>> opt_bool(const CallArgs& a, size_t i) {
  if (!given(a.get(i))) return std::optional<bool>{};
  auto v = arg_bool(a.get(i), a.name(i));
  if (!v) return Err<CallError>{std::move(v.error())};
  return std::optional<bool>{*v};
}

// As `opt_str`, for a float: 0.0 counts as given, and only a missing argument or None leaves the
// optional empty.
Outcome<std::optional<double>> opt_f64(const CallArgs& a, size_t i) {
  if (!given(a.get(i))) return std::optional<double>{};
  auto v = arg_f64(a.get(i), a.name(i));
  if (!v) return Err<CallError>{std::move(v.error())};
  return std::optional<double>{*v};
}

// The six run-format arguments (bold, italic, font_size, color, font_family, underline) from
// position `first` on, in that order.
Outcome<deck::TextStyle> style_args(const CallArgs& a, size_t first) {
  deck::TextStyle s;
  // Text typed without a format (nearly every keystroke) converts nothing.
  bool any = false;
  // Stops at the first argument given. With `first` 3, as for `insert_text`, it looks at positions
  // 3 to 8. Explicit None for all six counts as no format.
  for (size_t i = first; i < first + 6 && !any; ++i) any = given(a.get(i));
  if (!any) return s;
  // Converted in parameter order, so the first bad format argument is the one reported. The style
  // is filled in only after all six have converted.
  auto bold = opt_bool(a, first);
  if (!bold) return Err<CallError>{std::move(bold.error())};
  auto italic = opt_bool(a, first + 1);
  if (!italic) return Err<CallError>{std::move(italic.error())};
  auto size = opt_f64(a, first + 2);
  if (!size) return Err<CallError>{std::move(size.error())};
  auto color = opt_str(a, first + 3);
  if (!color) return Err<CallError>{std::move(color.error())};
  auto family = opt_str(a, first + 4);
  if (!family) return Err<CallError>{std::move(family.error())};
  auto underline = opt_str(a, first + 5);
  if (!underline) return Err<CallError>{std::move(underline.error())};
  s.bold = *bold;
  s.italic = *italic;
  s.fontSizePt = *size;
  s.color = std::move(*color);
  s.fontFamily = std::move(*family);
  s.underline = std::move(*underline);
  return s;
}

// The members of a style that a format sets.
deck::TextStylePatch style_patch(const deck::TextStyle& s) {
  // Copies the same six members that `style_args` fills. A format member added to one must be
  // added to the other, or `format_text` would accept the argument and drop it.
  deck::TextStylePatch p;
  p.bold = s.bold;
  p.italic = s.italic;
  p.fontSizePt = s.fontSizePt;
  p.color = s.color;
  p.fontFamily = s.fontFamily;
  p.underline = s.underline;
  return p;
}

// Common end of the text edits: a deck error returns before the edited mark is touched, a success
// sets it and wraps the story id, range and text. The direct road of `insert_text` uses it for its
// error branch only.
Outcome<PyObject*> text_edit_result(PresentationState& state, deck::DeckResult<deck::TextEdit>&& r) {
  auto edit = from_engine(std::move(r));
  if (!edit) return Err<CallError>{std::move(edit.error())};
  // Comes before the result object is made, because the deck has already changed and must count as
  // edited even if building that object fails. The other result helpers keep the same order.
  state.edited = true;
  return make_value_object(ClassId::TextEdit, TextEditValue{std::move(edit->storyId), edit->start, edit->end,
                                                            std::move(edit->text)});
}

// Common end of the slide edits. Insert, delete and move report through the same object, with the
// index before and after as the deck gives them.
Outcome<PyObject*> slide_edit_result(PresentationState& state, deck::DeckResult<deck::SlideEdit>&& r) {
  auto edit = from_engine(std::move(r));
  if (!edit) return Err<CallError>{std::move(edit.error())};
  state.edited = true;
  return make_value_object(ClassId::SlideEdit, SlideEditValue{std::move(edit->slideId), edit->fromIndex, edit->toIndex});
}

// Common end of the edits that add or remove a shape. For an added shape, the returned shape id is
// how the caller learns what to address in later edits.
Outcome<PyObject*> shape_edit_result(PresentationState& state, deck::DeckResult<deck::ShapeOrderEdit>&& r) {
  auto edit = from_engine(std::move(r));
  if (!edit) return Err<CallError>{std::move(edit.error())};
  state.edited = true;
  return make_value_object(ClassId::ShapeEdit,
                           ShapeEditValue{std::move(edit->slideId), std::move(edit->shapeId), edit->index});
}

RectValue rect_value(const deck::ShapeRect& r) { return RectValue{r.x, r.y, r.width, r.height}; }

// Common end of move, resize and set rect. Both rectangles come from the deck's own report, not
// from the arguments, so the caller sees the full rectangle even when it passed only two numbers.
Outcome<PyObject*> transform_result(PresentationState& state, deck::DeckResult<deck::TransformEdit>&& r) {
  auto edit = from_engine(std::move(r));
  if (!edit) return Err<CallError>{std::move(edit.error())};
  state.edited = true;
  return make_value_object(ClassId::TransformEdit,
                           TransformEditValue{std::move(edit->slideId), std::move(edit->shapeId),
                                              rect_value(edit->before), rect_value(edit->after)});
}

// Keeps "no stroke" distinct from a stroke whose members are unset: an absent stroke stays an
// empty optional in the result.
std::optional<StrokeValue> stroke_value(const std::optional<deck::Stroke>& s) {
  if (!s) return std::nullopt;
  return StrokeValue{s->color, s->width_pt};
}

// Flattens the map into a list of its name and number pairs, in the map's own order.
AdjustList adjust_list(const model::AdjustValueMap& m) { return AdjustList(m.begin(), m.end()); }

// The leading (slide, shape_id) pair of the shape edits.
struct ShapeTarget {
  // Both ids are owned copies, so a caller may move them into an edit value, as the rect, fill and
  // stroke edits do.
  std::string slide_id;
  std::string shape_id;
};

// Expects the slide at position 0 and the shape id at position 1. The shape id is converted first,
// so a wrong type there is reported before a slide that cannot be resolved.
Outcome<ShapeTarget> shape_target(PresentationState& state, const CallArgs& a) {
  PyObject* slide = a.get(0);
  auto shape_id = arg_str(a.get(1), "shape_id");
  if (!shape_id) return Err<CallError>{std::move(shape_id.error())};
  auto slide_id = slide_id_for_edit(state, slide);
  if (!slide_id) return Err<CallError>{std::move(slide_id.error())};
  return ShapeTarget{std::move(*slide_id), std::move(*shape_id)};
}

// EMU arguments at positions `first`.. in order.
template <size_t N>
Outcome<std::array<int64_t, N>> emu_args(const CallArgs& a, size_t first) {
  // Reads N consecutive positions: `emu_args<4>(a, 2)` takes positions 2 to 5 and returns them in
  // that order. There is no omitted case as in `opt_f64`; each slot goes straight to `arg_i64`,
  // and the first failure ends the call.
  std::array<int64_t, N> out{};
  for (size_t i = 0; i < N; ++i) {
    auto v = arg_i64(a.get(first + i), a.name(first + i));
    if (!v) return Err<CallError>{std::move(v.error())};
    out[i] = *v;
  }
  return out;
}

// The story id and the offsets after it (`count` of them, 1 or 2), converted in order.
struct StoryOffsets {
  std::string story_id;
  // With `count` 1 the second slot is never filled and stays 0, so a caller that asked for one
  // offset must not read it.
  uint32_t offsets[2] = {0, 0};
};

// `count` must not exceed 2, the size of the array. The story id is at position 0 and offset `i`
// at position `1 + i`, so a range edit reads its start from 1 and its end from 2.
Outcome<StoryOffsets> story_offsets(const CallArgs& a, size_t count) {
  StoryOffsets out;
  auto story_id = arg_str(a.get(0), "story_id");
  if (!story_id) return Err<CallError>{std::move(story_id.error())};
  out.story_id = std::move(*story_id);
  for (size_t i = 0; i < count; ++i) {
    auto v = arg_u32(a.get(1 + i), a.name(1 + i));
    if (!v) return Err<CallError>{std::move(v.error())};
    out.offsets[i] = *v;
  }
  return out;
}

// The arguments of a keystroke as nearly every call gives them: the story id, an int index and
// the text by position, no keyword and so no format.
struct PlainInsert {
  // The views point into the UTF-8 text that the str objects themselves hold. They stay valid only
  // while the argument tuple keeps those objects alive, so they must not be stored past the call.
  std::string_view story_id;
  uint32_t index = 0;
  std::string_view text;
};

// Whether the call's arguments are a plain insertion that converts without an error, read into
// `out`. Anything else (a keyword, an index that is not an int or out of range, text that does not
// convert) is not: the general road binds and converts it again, with its exact errors, so that
// an error met here is cleared.
bool plain_insert_args(PyObject* args, PyObject* kwargs, PlainInsert& out) {
  // An empty keyword dict is treated like none at all. A count other than three positional
  // arguments leaves the direct road, including calls that give a format by position.
  if ((kwargs != nullptr && PyDict_Size(kwargs) != 0) || !PyTuple_Check(args) || PyTuple_Size(args) != 3) {
    return false;
  }
  // `PyTuple_GetItem` returns borrowed references, so none of these three is released here.
  PyObject* story_id = PyTuple_GetItem(args, 0);
  PyObject* index = PyTuple_GetItem(args, 1);
  PyObject* text = PyTuple_GetItem(args, 2);
  // The exact check on the index turns away bool and other int subclasses, so True as an index is
  // judged by the general road and not silently taken as 1.
  if (!PyUnicode_Check(story_id) || !PyLong_CheckExact(index) || !PyUnicode_Check(text)) return false;
  Py_ssize_t size = 0;
  const char* bytes = PyUnicode_AsUTF8AndSize(story_id, &size);
  if (bytes == nullptr) {
    // The conversion can fail even for a real str, for example one with a lone surrogate, and then
    // sets a Python error. It has to be cleared, since the general road must not start with an
    // error pending.
    PyErr_Clear();
    return false;
  }
  out.story_id = std::string_view(bytes, static_cast<size_t>(size));
  int overflow = 0;
  // Overflow comes back through the flag and not as a Python error, so there is nothing to clear.
  // An index of 4294967295 is accepted; 4294967296 and -1 go to the general road, which raises the
  // proper error.
  const long long at = PyLong_AsLongLongAndOverflow(index, &overflow);
  if (overflow != 0 || at < 0 || at > static_cast<long long>(UINT32_MAX)) return false;
  out.index = static_cast<uint32_t>(at);
  bytes = PyUnicode_AsUTF8AndSize(text, &size);
  if (bytes == nullptr) {
    PyErr_Clear();
    return false;
  }
  out.text = std::string_view(bytes, static_cast<size_t>(size));
  return true;
}

// The insertion made in the deck, under the quiet holder of the values the presentation keeps.
deck::DeckResult<deck::TextEdit> deck_insertion(PresentationState& state, std::string_view story_id, uint32_t index,
                                              std::string_view text, const deck::TextStyle& style) {
  // Both roads of `insert_text` end here, so a plain keystroke and a formatted insertion make the
  // same kind of deck edit under the same origin. They differ only in the style, which the direct
  // road passes empty.
  deck::DeckState& deck = engine(state);
  const deck::EditOrigin origin = edit_origin(state);
  return deck::deck_quietly(deck, kept_values_quiet_holder(state.slide_values), [&] {
    return deck::deck_insert_text(deck, origin, story_id, index, text, style);
  });
}

// The outcome of a keystroke on the direct road that is not its report: the error raised as the
// general road raises it.
[[gnu::cold, gnu::noinline]] Outcome<PyObject*> insert_failed(PresentationState& state,
                                                               deck::DeckResult<deck::TextEdit>&& made) {
  // `made` holds an error whenever this is called, so `text_edit_result` takes its error branch
  // and does not mark the deck edited. It stands apart so that the keystroke path does not carry
  // this rare code.
  return text_edit_result(state, std::move(made));
}

// A plain keystroke's direct road, taken where the deck is free to share on its own thread and
// the arguments are a plain insertion: the binding, conversions and result object the general
// road would make, without its general matching of arguments and formats. Sets `taken` where it
// made the call (its result, or null with the error set).
PyObject* insert_plain_text(PyObject* self, PyObject* args, PyObject* kwargs, bool& taken) noexcept {
  // This road does not go through `object_entry`, so it prepares the thread and catches exceptions
  // itself. Nothing may escape, as the function is noexcept.
  prepare_thread();
  try {
    DeckCell& cell = as_presentation(self)->cell;
    // On another thread `taken` stays false, and the general road then reaches the owner check in
    // `with_shared_deck`, which panics with the usual message.
    if (!cell.on_owner_thread()) return nullptr;
    // The borrow lives inside this lambda, so it has ended before the error is set below, and also
    // before the general road takes a borrow of its own.
    Outcome<PyObject*> done = [&]() -> Outcome<PyObject*> {
      SharedBorrow borrow(cell.borrow);
      PlainInsert plain;
      // Null with `taken` still false means "not for this road", not a failure. The deck is
      // untouched at this point, so the caller can start over; the general road reports a refused
      // borrow or a bad argument itself.
      if (!borrow.held() || !plain_insert_args(args, kwargs, plain)) return nullptr;
      // Must be set before the deck is touched. Were an insertion made with this still false,
      // `presentation_insert_text` would run the general road and insert the text a second time.
      taken = true;
      PresentationState& state = *cell.state;
      deck::DeckResult<deck::TextEdit> made = deck_insertion(state, plain.story_id, plain.index, plain.text, {});
      if (!made) [[unlikely]] return insert_failed(state, std::move(made));
      // Marked before the report is built: the text is in the deck even if creating the Python
      // object fails just below.
      state.edited = true;
      PyObject* out = new_value_object(ClassId::TextEdit,
                                       TextEditValue{std::move(made->storyId), made->start, made->end, std::move(made->text)});
      if (out == nullptr) [[unlikely]] return raised();
      return out;
    }();
    // Covers two cases: the finished report, and the null of a call this road did not take. The
    // caller tells them apart by `taken`.
    if (done.ok()) return done.value();
    set_call_error(std::move(done.error()));
  } catch (...) {
    // An exception may arrive before the lambda set this, so it is set here as well. Otherwise the
    // general road would run with an error already set, and perhaps after the edit was made.
    taken = true;
    set_panic_from_current();
  }
  return nullptr;
}

}  // namespace

// ---- Text ----

PyObject* presentation_insert_text(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  // Tries the direct road first. `taken` decides, not the returned pointer, because null can mean
  // either an error already set or a call that was not taken.
  bool taken = false;
  PyObject* plain = insert_plain_text(self, args, kwargs, taken);
  if (taken) return plain;
  static constexpr Signature sig{"Presentation.insert_text", kInsertText};
  return edit_entry(self, sig, args, kwargs, [](PresentationState& state, const CallArgs& a) -> Outcome<PyObject*> {
    // The story id and text are read where the arguments hold them, for the call: a keystroke
    // copies neither before the edit.
    auto story_id = arg_str_view(a.get(0), "story_id");
    if (!story_id) return Err<CallError>{std::move(story_id.error())};
    auto index = arg_u32(a.get(1), a.name(1));
    if (!index) return Err<CallError>{std::move(index.error())};
    auto text = arg_str_view(a.get(2), "text");
    if (!text) return Err<CallError>{std::move(text.error())};
    // The formats start at position 3, after story id, index and text. A plain insertion that came
    // this way still gets an empty style, so both roads ask the deck for the same edit.
    auto style = style_args(a, 3);
    if (!style) return Err<CallError>{std::move(style.error())};
    return text_edit_result(state, deck_insertion(state, *story_id, *index, *text, *style));
  });
}

// Runs quietly like an insertion, with the same holder of the kept slide values, while formatting
// and paragraph breaks use the ordinary `deck_make`. The two offsets come from positions 1 and 2
// and go to the deck as given.
PyObject* presentation_delete_text(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.delete_text", kDeleteText};
  return edit_entry(self, sig, args, kwargs, [](PresentationState& state, const CallArgs& a) -> Outcome<PyObject*> {
    auto range = story_offsets(a, 2);
    if (!range) return Err<CallError>{std::move(range.error())};
    return text_edit_result(state, deck::deck_make_quietly(engine(state), edit_origin(state),
                                                           deck::DeleteTextEdit{std::move(range->story_id),
                                                                                range->offsets[0], range->offsets[1]},
                                                           kept_values_quiet_holder(state.slide_values)));
  });
}

PyObject* presentation_format_text(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.format_text", kFormatText};
  return edit_entry(self, sig, args, kwargs, [](PresentationState& state, const CallArgs& a) -> Outcome<PyObject*> {
    auto range = story_offsets(a, 2);
    if (!range) return Err<CallError>{std::move(range.error())};
    // Shares the format parsing with `insert_text`, but the style becomes a patch. A call without
    // any format is not stopped here; its patch goes to the deck like any other.
    auto style = style_args(a, 3);
    if (!style) return Err<CallError>{std::move(style.error())};
    return text_edit_result(state, deck::deck_make(engine(state), edit_origin(state),
                                                   deck::FormatTextEdit{std::move(range->story_id), range->offsets[0],
                                                                        range->offsets[1], style_patch(*style)}));
  });
}

// Needs one offset, so `story_offsets` is asked for a single one and only `offsets[0]` is read.
PyObject* presentation_insert_paragraph_break(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.insert_paragraph_break", kStoryIndex};
  return edit_entry(self, sig, args, kwargs, [](PresentationState& state, const CallArgs& a) -> Outcome<PyObject*> {
    auto at = story_offsets(a, 1);
    if (!at) return Err<CallError>{std::move(at.error())};
    return text_edit_result(state, deck::deck_make(engine(state), edit_origin(state),
                                                   deck::InsertParagraphBreakEdit{std::move(at->story_id),
                                                                                  at->offsets[0]}));
  });
}

PyObject* presentation_add_text_box(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.add_text_box", kAddTextBox};
  return edit_entry(self, sig, args, kwargs, [](PresentationState& state, const CallArgs& a) -> Outcome<PyObject*> {
    // Positions 1 to 4 are x, y, width and height, the order in which the rectangle below is
    // filled.
    auto box = emu_args<4>(a, 1);
    if (!box) return Err<CallError>{std::move(box.error())};
    // An omitted text gives a box with empty text. The test is for a null slot only, so None is
    // passed to `arg_str`, whereas None for `name` counts as not given.
    std::string text;
    if (a.get(5)) {
      auto t = arg_str(a.get(5), "text");
      if (!t) return Err<CallError>{std::move(t.error())};
      text = std::move(*t);
    }
    auto name = opt_str(a, 6);
    if (!name) return Err<CallError>{std::move(name.error())};
    auto style = style_args(a, 7);
    if (!style) return Err<CallError>{std::move(style.error())};
    // The slide is the first argument but is resolved last, so wrong types in the other arguments
    // are reported before an unknown slide. The formats before it are read from positions 7 to 12.
    auto slide_id = slide_id_for_edit(state, a.get(0));
    if (!slide_id) return Err<CallError>{std::move(slide_id.error())};
    deck::ShapeRect rect{(*box)[0], (*box)[1], (*box)[2], (*box)[3]};
    // The fallback name applies when no name or None was passed; an empty string counts as a name
    // and is kept.
    return shape_edit_result(state, deck::deck_add_text_box(engine(state), edit_origin(state), *slide_id, rect,
                                                            name->value_or("TextBox"), text, *style));
  });
}

// ---- Slides ----

PyObject* presentation_insert_slide(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.insert_slide", kInsertSlide};
  return edit_entry(self, sig, args, kwargs, [](PresentationState& state, const CallArgs& a) -> Outcome<PyObject*> {
    auto index = arg_u32(a.get(0), "index");
    if (!index) return Err<CallError>{std::move(index.error())};
    // A layout that is absent or None goes to the deck as an empty optional, so this method does
    // not pick one itself.
    auto layout = opt_str(a, 1);
    if (!layout) return Err<CallError>{std::move(layout.error())};
    return slide_edit_result(state, deck::deck_insert_slide(engine(state), edit_origin(state), *index, *layout));
  });
}

// Once the slide argument is resolved, the deck is given the slide's id and not the caller's
// original argument.
PyObject* presentation_delete_slide(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.delete_slide", kSlide};
  return edit_entry(self, sig, args, kwargs, [](PresentationState& state, const CallArgs& a) -> Outcome<PyObject*> {
    auto slide_id = slide_id_for_edit(state, a.get(0));
    if (!slide_id) return Err<CallError>{std::move(slide_id.error())};
    return slide_edit_result(state, deck::deck_delete_slide(engine(state), edit_origin(state), *slide_id));
  });
}

PyObject* presentation_move_slide(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.move_slide", kMoveSlide};
  return edit_entry(self, sig, args, kwargs, [](PresentationState& state, const CallArgs& a) -> Outcome<PyObject*> {
    // The target index is converted before the slide is resolved, so a bad index is reported first
    // although it is the second argument.
    auto index = arg_u32(a.get(1), "index");
    if (!index) return Err<CallError>{std::move(index.error())};
    auto slide_id = slide_id_for_edit(state, a.get(0));
    if (!slide_id) return Err<CallError>{std::move(slide_id.error())};
    return slide_edit_result(state, deck::deck_move_slide(engine(state), edit_origin(state), *slide_id, *index));
  });
}

// ---- Shapes ----

PyObject* presentation_add_shape(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.add_shape", kAddShape};
  return edit_entry(self, sig, args, kwargs, [](PresentationState& state, const CallArgs& a) -> Outcome<PyObject*> {
    auto geometry = arg_str(a.get(1), "geometry");
    if (!geometry) return Err<CallError>{std::move(geometry.error())};
    // Geometry is at position 1, so the rectangle starts at 2 and takes positions 2 to 5; fill and
    // name follow at 6 and 7.
    auto box = emu_args<4>(a, 2);
    if (!box) return Err<CallError>{std::move(box.error())};
    auto fill = opt_str(a, 6);
    if (!fill) return Err<CallError>{std::move(fill.error())};
    auto name = opt_str(a, 7);
    if (!name) return Err<CallError>{std::move(name.error())};
    auto slide_id = slide_id_for_edit(state, a.get(0));
    if (!slide_id) return Err<CallError>{std::move(slide_id.error())};
    deck::ShapeRect rect{(*box)[0], (*box)[1], (*box)[2], (*box)[3]};
    // Without a name the shape is named after its geometry: geometry "rect" and no name gives a
    // shape named "rect". The geometry text is handed to the deck unchanged either way.
    std::string shown = name->value_or(*geometry);
    return shape_edit_result(state, deck::deck_add_shape(engine(state), edit_origin(state), *slide_id, *geometry, rect,
                                                         *fill, shown));
  });
}

PyObject* presentation_move_shape(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.move_shape", kMoveShape};
  return edit_entry(self, sig, args, kwargs, [](PresentationState& state, const CallArgs& a) -> Outcome<PyObject*> {
    // Both numbers, at positions 2 and 3, are converted before `shape_target` resolves the slide,
    // so a wrong number type is reported ahead of an unknown slide or a bad shape id.
    auto v = emu_args<2>(a, 2);
    if (!v) return Err<CallError>{std::move(v.error())};
    auto t = shape_target(state, a);
    if (!t) return Err<CallError>{std::move(t.error())};
    return transform_result(state, deck::deck_move_shape(engine(state), edit_origin(state), t->slide_id, t->shape_id,
                                                         (*v)[0], (*v)[1]));
  });
}

// Differs from `move_shape` only in the deck operation: the same positions are read, and the
// report again holds the whole rectangle before and after.
PyObject* presentation_resize_shape(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.resize_shape", kResizeShape};
  return edit_entry(self, sig, args, kwargs, [](PresentationState& state, const CallArgs& a) -> Outcome<PyObject*> {
    auto v = emu_args<2>(a, 2);
    if (!v) return Err<CallError>{std::move(v.error())};
    auto t = shape_target(state, a);
    if (!t) return Err<CallError>{std::move(t.error())};
    return transform_result(state, deck::deck_resize_shape(engine(state), edit_origin(state), t->slide_id,
                                                           t->shape_id, (*v)[0], (*v)[1]));
  });
}

PyObject* presentation_set_shape_rect(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.set_shape_rect", kShapeRect};
  return edit_entry(self, sig, args, kwargs, [](PresentationState& state, const CallArgs& a) -> Outcome<PyObject*> {
    auto v = emu_args<4>(a, 2);
    if (!v) return Err<CallError>{std::move(v.error())};
    auto t = shape_target(state, a);
    if (!t) return Err<CallError>{std::move(t.error())};
    // All four numbers go into one edit value, so position and size change in a single deck edit
    // with one report, instead of a move followed by a resize.
    deck::ShapeRect rect{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
    return transform_result(state, deck::deck_make(engine(state), edit_origin(state),
                                                   deck::SetShapeRectEdit{std::move(t->slide_id),
                                                                          std::move(t->shape_id), rect}));
  });
}

PyObject* presentation_set_shape_fill(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.set_shape_fill", kShapeFill};
  return edit_entry(self, sig, args, kwargs, [](PresentationState& state, const CallArgs& a) -> Outcome<PyObject*> {
    // A missing color and None both become an empty optional, which is passed on as part of the
    // edit value.
    auto color = opt_str(a, 2);
    if (!color) return Err<CallError>{std::move(color.error())};
    auto t = shape_target(state, a);
    if (!t) return Err<CallError>{std::move(t.error())};
    // Only this method returns a `FillEdit`, so it does the steps of the result helpers in place:
    // deck error first, then the edited mark, then the object with the fill before and after.
    auto edit = from_engine(deck::deck_make(engine(state), edit_origin(state),
                                            deck::SetShapeFillEdit{std::move(t->slide_id), std::move(t->shape_id),
                                                                   std::move(*color)}));
    if (!edit) return Err<CallError>{std::move(edit.error())};
    state.edited = true;
    return make_value_object(ClassId::FillEdit, FillEditValue{std::move(edit->slideId), std::move(edit->shapeId),
                                                              std::move(edit->before), std::move(edit->after)});
  });
}

PyObject* presentation_set_shape_stroke(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.set_shape_stroke", kShapeStroke};
  return edit_entry(self, sig, args, kwargs, [](PresentationState& state, const CallArgs& a) -> Outcome<PyObject*> {
    auto color = opt_str(a, 2);
    if (!color) return Err<CallError>{std::move(color.error())};
    // Color and width are optional independently of each other, so a call may give one and leave
    // the other empty in the stroke sent to the deck.
    auto width = opt_f64(a, 3);
    if (!width) return Err<CallError>{std::move(width.error())};
    auto t = shape_target(state, a);
    if (!t) return Err<CallError>{std::move(t.error())};
    auto edit = from_engine(deck::deck_make(engine(state), edit_origin(state),
                                            deck::SetShapeStrokeEdit{std::move(t->slide_id), std::move(t->shape_id),
                                                                     deck::ShapeStroke{std::move(*color), *width}}));
    if (!edit) return Err<CallError>{std::move(edit.error())};
    state.edited = true;
    // Either side may be None: `stroke_value` keeps a missing stroke missing, so a shape that had
    // no stroke before the edit is reported that way.
    return make_value_object(ClassId::StrokeEdit,
                             StrokeEditValue{std::move(edit->slideId), std::move(edit->shapeId),
                                             stroke_value(edit->before), stroke_value(edit->after)});
  });
}

PyObject* presentation_set_shape_adjust(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.set_shape_adjust", kShapeAdjust};
  return edit_entry(self, sig, args, kwargs, [](PresentationState& state, const CallArgs& a) -> Outcome<PyObject*> {
    // `shape_target` is not used here, because the dict has to be read between converting the
    // shape id and resolving the slide.
    auto shape_id = arg_str(a.get(1), "shape_id");
    if (!shape_id) return Err<CallError>{std::move(shape_id.error())};
    PyObject* dict = a.get(2);
    if (!PyDict_Check(dict)) {
      // The error is raised first, then the note with the parameter's name is added, and
      // `raised()` carries the pending Python error out.
      raise_not_instance(dict, "dict");
      add_processing_note("adjustments");
      return raised();
    }
    // The whole dict is read before the slide argument is resolved.
    model::AdjustValueMap values;
    // Names and numbers are gathered in the local map, so one bad key or value ends the call
    // before the deck has been asked for anything. Errors of both kinds name the parameter, not
    // the key.
    auto read = dict_for_each_item(dict, [&](PyObject* key, PyObject* value) -> Outcome<Unit> {
      auto name = arg_str(key, "adjustments");
      if (!name) return Err<CallError>{std::move(name.error())};
      auto number = arg_f64(value, "adjustments");
      if (!number) return Err<CallError>{std::move(number.error())};
      // If two keys convert to the same text, the later one in the dict's order wins.
      values.insert_or_assign(std::move(*name), *number);
      return Unit{};
    });
    if (!read) return Err<CallError>{std::move(read.error())};
    auto slide_id = slide_id_for_edit(state, a.get(0));
    if (!slide_id) return Err<CallError>{std::move(slide_id.error())};
    auto edit = from_engine(deck::deck_make(engine(state), edit_origin(state),
                                            deck::SetShapeAdjustEdit{std::move(*slide_id), std::move(*shape_id),
                                                                     std::move(values)}));
    if (!edit) return Err<CallError>{std::move(edit.error())};
    state.edited = true;
    // The lists before and after are what the deck reports for the shape, so they need not match
    // the dict that was passed.
    return make_value_object(ClassId::AdjustEdit,
                             AdjustEditValue{std::move(edit->slideId), std::move(edit->shapeId),
                                             adjust_list(edit->before), adjust_list(edit->after)});
  });
}

// Reports through the same object as the shape additions, so the caller gets the slide id, the
// shape id and an index for a removed shape as well.
PyObject* presentation_remove_shape(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Signature sig{"Presentation.remove_shape", kRemoveShape};
  return edit_entry(self, sig, args, kwargs, [](PresentationState& state, const CallArgs& a) -> Outcome<PyObject*> {
    auto t = shape_target(state, a);
    if (!t) return Err<CallError>{std::move(t.error())};
    return shape_edit_result(state,
                             deck::deck_remove_shape(engine(state), edit_origin(state), t->slide_id, t->shape_id));
  });
}

}  // namespace qp::python
