// "Presentation": the comment methods. Each edit converts its arguments, borrows the deck
// shared and runs one deck-store comment edit under the deck's origin, which checks the texts and
// makes every successful comment edit an undo step of its own. A failed edit leaves `is_edited`
// as it was.
#include "base/quote.h"
#include "deck/front/deck.h"
#include "python/args.h"
#include "python/objects.h"
#include "python/presentation_methods.h"

namespace qp::python {

namespace {

// A str argument; an omitted optional one reads as empty.
Outcome<std::string> text_arg(const CallArgs& a, size_t i) {
  // Only a null slot counts as omitted here. Whatever else the caller passed, None included, goes
  // on to `arg_str` together with the parameter's name.
  if (!a.get(i)) return std::string();
  return arg_str(a.get(i), a.name(i));
}

// An int argument; an omitted one reads as 0. `add_comment` without `x` and `y` therefore hands
// the deck the position 0, 0.
Outcome<int64_t> int_arg(const CallArgs& a, size_t i) {
  if (!a.get(i)) return int64_t{0};
  return arg_i64(a.get(i), a.name(i));
}

// The author, initials and created texts at positions `author`, `author + 1`, `author + 2`.
Outcome<deck::CommentInput> comment_input(const CallArgs& a, size_t text, size_t author) {
  // Both callers pass `text` 1 and `author` 2, so the body is read from position 1 and the three
  // author fields from positions 2, 3 and 4. Their signatures must keep that layout.
  deck::CommentInput input;
  auto body = text_arg(a, text);
  if (!body) return Err<CallError>{std::move(body.error())};
  input.text = std::move(*body);
  // The order of these pointers is the order of the parameters: `fields[k]` receives the argument
  // at `author + k`. Swapping two of them would silently store, say, the initials as the creation
  // time.
  std::string* fields[] = {&input.author, &input.initials, &input.created};
  for (size_t k = 0; k < 3; ++k) {
    // Conversion stops at the first argument that fails, so with several bad ones the leftmost of
    // the three is reported. A bad body text comes before them all.
    auto value = text_arg(a, author + k);
    if (!value) return Err<CallError>{std::move(value.error())};
    *fields[k] = std::move(*value);
  }
  return input;
}

// The comment edit's result object; marks the deck edited when the edit succeeded.
Outcome<PyObject*> comment_edit_result(PresentationState& state, deck::DeckResult<deck::CommentEdit>&& done) {
  if (!done) return Err<CallError>{BindingError{std::move(done.error())}};
  // Set before the result object is built: the deck has changed by now, so the mark has to stay
  // even if making that object fails.
  state.edited = true;
  return make_value_object(ClassId::CommentEdit,
                           CommentEditValue{done->commentId, done->slideId, done->parentId, done->resolved});
}

// Reads the flavor from the deck and turns a deck failure into a call error. The getter and the
// setter's read-back both go through here.
Outcome<model::CommentFlavor> flavor_of(PresentationState& state) {
  auto flavor = deck::deck_comment_flavor(engine(state));
  if (!flavor) return Err<CallError>{BindingError{std::move(flavor.error())}};
  return *flavor;
}

// The text Python sees for a flavor. Anything other than `Modern` prints as "legacy".
PyObject* flavor_text(model::CommentFlavor flavor) {
  return py_str(flavor == model::CommentFlavor::Modern ? "modern" : "legacy");
}

}  // namespace

// Texts and coordinates are converted before the deck is borrowed, so a wrong type among them is
// reported ahead of a deck that cannot be borrowed. The slide argument has to wait for the borrow,
// because resolving it needs the deck state.
PyObject* presentation_add_comment(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Param params[] = {pos("slide"), pos("text"), kw("author"), kw_opt("initials"),
                                     kw("created"), kw_opt("x"),  kw_opt("y")};
  static constexpr Signature sig{"Presentation.add_comment", params};
  return object_entry([&]() -> Outcome<PyObject*> {
    auto a = CallArgs::bind(sig, args, kwargs);
    if (!a) return Err<CallError>{std::move(a.error())};
    auto input = comment_input(*a, 1, 2);
    if (!input) return Err<CallError>{std::move(input.error())};
    // Coordinates are accepted as integers and widened to double only for the deck call. An
    // omitted one is 0, the same as passing 0.
    auto x = int_arg(*a, 5);
    if (!x) return Err<CallError>{std::move(x.error())};
    auto y = int_arg(*a, 6);
    if (!y) return Err<CallError>{std::move(y.error())};
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      auto slide_id = slide_id_for_edit(state, a->get(0));
      if (!slide_id) return Err<CallError>{std::move(slide_id.error())};
      return comment_edit_result(state,
                                 deck::deck_add_comment_step(engine(state), edit_origin(state), *slide_id, *input,
                                                             static_cast<double>(*x), static_cast<double>(*y)));
    });
  });
}

// Takes no slide argument: the deck is given the parent comment's id alone. Body and author fields
// sit at the same positions as in `add_comment`, so `comment_input` is called the same way.
PyObject* presentation_reply_to_comment(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Param params[] = {pos("comment_id"), pos("text"), kw("author"), kw_opt("initials"),
                                     kw("created")};
  static constexpr Signature sig{"Presentation.reply_to_comment", params};
  return object_entry([&]() -> Outcome<PyObject*> {
    auto a = CallArgs::bind(sig, args, kwargs);
    if (!a) return Err<CallError>{std::move(a.error())};
    auto parent = text_arg(*a, 0);
    if (!parent) return Err<CallError>{std::move(parent.error())};
    auto input = comment_input(*a, 1, 2);
    if (!input) return Err<CallError>{std::move(input.error())};
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      return comment_edit_result(
          state, deck::deck_reply_to_comment_step(engine(state), edit_origin(state), *parent, *input));
    });
  });
}

PyObject* presentation_set_comment_status(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Param params[] = {pos("comment_id"), pos_opt("resolved")};
  static constexpr Signature sig{"Presentation.set_comment_status", params};
  return object_entry([&]() -> Outcome<PyObject*> {
    auto a = CallArgs::bind(sig, args, kwargs);
    if (!a) return Err<CallError>{std::move(a.error())};
    auto id = text_arg(*a, 0);
    if (!id) return Err<CallError>{std::move(id.error())};
    // Leaving `resolved` out means true: a call with just the id resolves the comment, and False
    // has to be passed to reopen it.
    bool resolved = true;
    if (a->get(1)) {
      auto flag = arg_bool(a->get(1), "resolved");
      if (!flag) return Err<CallError>{std::move(flag.error())};
      resolved = *flag;
    }
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      return comment_edit_result(
          state, deck::deck_set_comment_status_step(engine(state), edit_origin(state), *id, resolved));
    });
  });
}

// The id is converted before the borrow, as in the other comment edits, and the outcome goes
// through `comment_edit_result`, so a successful removal marks the deck edited too.
PyObject* presentation_remove_comment(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Param params[] = {pos("comment_id")};
  static constexpr Signature sig{"Presentation.remove_comment", params};
  return object_entry([&]() -> Outcome<PyObject*> {
    auto a = CallArgs::bind(sig, args, kwargs);
    if (!a) return Err<CallError>{std::move(a.error())};
    auto id = text_arg(*a, 0);
    if (!id) return Err<CallError>{std::move(id.error())};
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      return comment_edit_result(state, deck::deck_remove_comment_step(engine(state), edit_origin(state), *id));
    });
  });
}

// Builds a new Python list from the deck's comment snapshots, in the order the deck gives them. No
// comments gives an empty list, not None. Reading leaves `edited` alone.
PyObject* presentation_comments(PyObject* self, PyObject*) noexcept {
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      auto listed = deck::deck_comments_list(engine(state));
      if (!listed) return Err<CallError>{BindingError{std::move(listed.error())}};
      PyRef list = PyRef::steal(PyList_New(0));
      if (!list) return raised();
      for (const deck::CommentSnapshot& c : *listed) {
        auto item = make_value_object(ClassId::Comment, comment_value_from_snapshot(c));
        if (!item) return Err<CallError>{std::move(item.error())};
        // `PyList_Append` takes a reference of its own, so `held` must drop the one from
        // `make_value_object`; without it each comment object would leak.
        PyRef held = PyRef::steal(*item);
        if (PyList_Append(list.get(), held.get()) != 0) return raised();
      }
      // Gives the list's reference to the caller. On the early returns above, `list` still owns it
      // and frees the partly filled list.
      return list.release();
    });
  });
}

PyObject* presentation_set_comment_flavor(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Param params[] = {pos("flavor")};
  static constexpr Signature sig{"Presentation.set_comment_flavor", params};
  return object_entry([&]() -> Outcome<PyObject*> {
    auto a = CallArgs::bind(sig, args, kwargs);
    if (!a) return Err<CallError>{std::move(a.error())};
    auto text = text_arg(*a, 0);
    if (!text) return Err<CallError>{std::move(text.error())};
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      // The match is exact, so "Modern" with a capital is refused. The check runs inside the
      // borrow, which means a deck that cannot be borrowed is reported before an unknown flavor.
      if (*text != "legacy" && *text != "modern") {
        return fail(ExcKind::ValueError, "unknown comment flavor " + quote_identifier(*text) +
                                             "; expected \"legacy\" or \"modern\"");
      }
      // Only the two accepted texts get this far, so everything that is not "modern" is "legacy".
      auto done = deck::deck_set_comment_flavor_step(
          engine(state), edit_origin(state),
          *text == "modern" ? model::CommentFlavor::Modern : model::CommentFlavor::Legacy);
      if (!done) return Err<CallError>{BindingError{std::move(done.error())}};
      state.edited = true;
      // The flavor is read back from the deck, so the returned text is what the deck now holds and
      // not an echo of the argument. If this read fails the call raises, yet the deck stays marked
      // edited because the step was made.
      auto flavor = flavor_of(state);
      if (!flavor) return Err<CallError>{std::move(flavor.error())};
      return flavor_text(*flavor);
    });
  });
}

// Getter slot of the type, hence the unused closure pointer. It gives the same two texts that
// `set_comment_flavor` accepts, so a value read here can be passed back.
PyObject* get_comment_flavor(PyObject* self, void*) noexcept {
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      auto flavor = flavor_of(state);
      if (!flavor) return Err<CallError>{std::move(flavor.error())};
      return flavor_text(*flavor);
    });
  });
}

}  // namespace qp::python
