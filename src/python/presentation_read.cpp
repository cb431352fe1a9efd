// "Presentation": reading the deck (properties, version, length, repr, slides by id or
// position, stories, media and whole-deck snapshots). Every member checks the owner thread and
// borrows the deck shared; the setters of `author` and `origin` borrow it exclusively. Results
// are plain values copied out of the deck, independent of later edits.
#include <cctype>

#include "base/quote.h"
#include "deck/front/deck.h"
#include "python/args.h"
#include "python/objects.h"
#include "python/presentation_methods.h"

namespace qp::python {

namespace {

// Python's bool is a subclass of int, so it gets its own message instead of passing as index 0 or
// 1.
constexpr const char* kSlideKeyBool = "slide must be an ID (str) or an index (int), not bool";
constexpr const char* kSlideKeyType = "slide must be an ID (str) or an index (int)";

// Indexed by the numeric value of `Origin` in `get_origin` and cast back in `set_origin`, so the
// order must match the enum and a new origin needs its name at the same place.
constexpr const char* kOriginNames[] = {"local", "agent", "remote", "system"};

// For calls that return a new Python object or null. A null means a Python exception is already
// set, and `raised` passes that one on instead of making another.
Outcome<PyObject*> made(PyObject* object) {
  if (!object) return raised();
  return object;
}

using SlideIdList = std::shared_ptr<const std::vector<std::string>>;

// The ordered slide ids, looked up again only when the document has changed since the last
// read; the deck keeps them until a change reaches the slide order, and while the list is the
// one kept, so are its positions by id.
Outcome<SlideIdList> slide_ids(PresentationState& state) {
  deck::DeckState& deck = engine(state);
  PresentationState::SlideIds& kept = state.slide_ids;
  const uint64_t changes = deck::deck_changes(deck);
  // The deck's address is compared as well as the count, because counts from two different decks
  // could be equal by chance.
  if (kept.ids && kept.deck == &deck && kept.changes == changes) return kept.ids;
  auto ids = deck::deck_listed_slide_ids(deck);
  if (!ids) return Err<CallError>{BindingError{std::move(ids.error())}};
  // Compares the shared pointers, not the ids. If the count went from 7 to 8 but the deck still
  // hands out the same list, only the count is updated and the map of positions survives.
  if (kept.deck == &deck && kept.ids == *ids) {
    kept.changes = changes;
    return kept.ids;
  }
  // The list and its map are replaced together. The null drops the old positions, which would
  // otherwise answer for an order that is gone; the next lookup by id builds them again.
  kept = {&deck, changes, std::move(*ids), nullptr};
  return kept.ids;
}

}  // namespace

// Takes a full snapshot of the deck on each call and keeps nothing in `state`, unlike
// `deck_value_object`.
Outcome<deck::DeckSnapshot> snapshot_of(PresentationState& state) {
  deck::DeckState& d = engine(state);
  auto snapshot = deck::deck_snapshot(d);
  if (!snapshot) return Err<CallError>{BindingError{std::move(snapshot.error())}};
  return std::move(*snapshot);
}

// Builds the Python "Deck" value, reusing the last one's size and slide values while the deck is
// the same, its change count has not moved and no transaction is open.
Outcome<PyObject*> deck_value_object(PresentationState& state) {
  deck::DeckState& deck = engine(state);
  PresentationState::DeckValueMade& made = state.deck_value;
  // Inside a transaction the deck reads what it has not committed, which its change count does
  // not name.
  const bool keep = !deck::deck_transaction_open(deck);
  const uint64_t changes = deck::deck_changes(deck);
  if (keep && made.deck == &deck && made.changes == changes && state.slide_values.values) {
    return make_value_object(ClassId::Deck, DeckValue{made.width_emu, made.height_emu, state.slide_values.values});
  }
  // Forgets the old record before anything can fail. `deck_value_from_shared` is handed the same
  // `state.slide_values` that the shortcut above reads, so a record left in place could pair an
  // old size and count with newer slides.
  made.deck = nullptr;
  auto snapshot = deck::deck_shared_snapshot(deck);
  if (!snapshot) return Err<CallError>{BindingError{std::move(snapshot.error())}};
  DeckValue value = deck_value_from_shared(*snapshot, state.slide_values);
  // A value read inside a transaction is returned but not recorded, so the next call reads the
  // deck again. The sizes are copied here because `value` is moved away on the next line.
  if (keep) made = {&deck, changes, value.width_emu, value.height_emu};
  return make_value_object(ClassId::Deck, std::move(value));
}

// The position a slide key names: an id among the slide ids, or a position below their count.
Outcome<uint64_t> slide_position_from_arg(PresentationState& state, PyObject* key) {
  // Has to come before the integer test: `PyLong_Check` accepts True, which would then name the
  // slide at position 1.
  if (PyBool_Check(key)) return fail(ExcKind::TypeError, kSlideKeyBool);
  auto listed = slide_ids(state);
  if (!listed) return Err<CallError>{std::move(listed.error())};
  // A plain pointer into the shared list; `listed` keeps that list alive until the function
  // returns.
  const std::vector<std::string>* ids = listed->get();
  if (PyUnicode_Check(key)) {
    auto text = arg_str(key, "slide");
    if (!text) return Err<CallError>{std::move(text.error())};
    PresentationState::SlideIds& kept = state.slide_ids;
    // Built at the first lookup by id and reused until `slide_ids` replaces the list. Integer keys
    // never pay for it.
    if (!kept.positions) {
      auto positions = std::make_shared<std::unordered_map<std::string, size_t>>();
      positions->reserve(ids->size());
      // The first position of an id, as a scan from the start finds it.
      for (size_t i = 0; i < ids->size(); ++i) positions->emplace((*ids)[i], i);
      kept.positions = std::move(positions);
    }
    auto found = kept.positions->find(*text);
    if (found != kept.positions->end()) return static_cast<uint64_t>(found->second);
    return fail(ExcKind::KeyError, "no slide with ID " + quote_identifier(*text));
  }
  // Accepts int and its subclasses. An object that merely offers `__index__` is refused.
  if (!PyLong_Check(key)) return fail(ExcKind::TypeError, kSlideKeyType);
  unsigned long long position = PyLong_AsUnsignedLongLong(key);
  // The largest unsigned value doubles as the error mark, so only a pending exception tells a
  // failed conversion from a key of 2**64 - 1. Negative keys fail here too: they do not count from
  // the end as in a Python list.
  bool failed = position == static_cast<unsigned long long>(-1) && PyErr_Occurred();
  // Drops the overflow error, so that the `IndexError` below replaces it and `PyObject_Str` does
  // not run with an exception pending.
  if (failed) PyErr_Clear();
  if (failed || position >= ids->size()) {
    // Prints the key itself, since `position` is meaningless after a failed conversion. With three
    // slides, a key of -1 gives "slide index -1 out of range for 3 slide(s)".
    PyRef shown = PyRef::steal(PyObject_Str(key));
    if (!shown) return raised();
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(shown.get(), &size);
    if (!text) return raised();
    return fail(ExcKind::IndexError, "slide index " + std::string(text, static_cast<size_t>(size)) +
                                         " out of range for " + std::to_string(ids->size()) + " slide(s)");
  }
  return static_cast<uint64_t>(position);
}

// The slide id an edit addresses: a str as given (the edit itself reports a missing slide), a
// position through the slide list.
Outcome<std::string> slide_id_for_edit(PresentationState& state, PyObject* key) {
  if (PyBool_Check(key)) return fail(ExcKind::TypeError, kSlideKeyBool);
  // Skips the slide list altogether, so an unknown id yields the edit's own error and not the
  // `KeyError` of `slide_position_from_arg`.
  if (PyUnicode_Check(key)) return arg_str(key, "slide");
  auto position = slide_position_from_arg(state, key);
  if (!position) return Err<CallError>{std::move(position.error())};
  auto ids = slide_ids(state);
  if (!ids) return Err<CallError>{std::move(ids.error())};
  // The list was fetched a second time, so the position is checked against this copy before it is
  // used as an index.
  if (*position >= (*ids)->size()) {
    return fail(ExcKind::IndexError, "slide index " + std::to_string(*position) + " out of range");
  }
  return (**ids)[*position];
}

namespace {

// The "Slide" a key names. Only that slide is read, as the deck snapshot reads each of its
// slides, so the cost follows the slide rather than the deck.
Outcome<PyObject*> resolve_slide_arg(PresentationState& state, PyObject* key) {
  // Turns the key into a position first, even when it is already an id, because the "Slide" value
  // records its position as well as its content.
  auto position = slide_position_from_arg(state, key);
  if (!position) return Err<CallError>{std::move(position.error())};
  auto ids = slide_ids(state);
  if (!ids) return Err<CallError>{std::move(ids.error())};
  if (*position >= (*ids)->size()) {
    return fail(ExcKind::IndexError, "slide index " + std::to_string(*position) + " out of range");
  }
  // The deck reads the slide by id, so the position is translated back through the list.
  auto slide = deck::deck_shared_slide(engine(state), (**ids)[*position]);
  if (!slide) return Err<CallError>{BindingError{std::move(slide.error())}};
  return make_value_object(ClassId::Slide, slide_value_from_snapshot(std::move(*slide), *position));
}

// Shared frame for getters and methods without arguments: `body` receives the borrowed state and
// returns an `Outcome`, which `object_entry` turns into the return value Python expects.
template <class Body>
PyObject* shared_property(PyObject* self, Body&& body) noexcept {
  return object_entry([&] { return with_shared_deck<PyObject*>(self, body); });
}

}  // namespace

// ---- Methods ----

// The slide id a slide argument names, by the rule of `slide` and indexing.
Outcome<std::string> slide_id_from_arg(PresentationState& state, PyObject* key) {
  // Accepts an id or a position. Unlike `slide_id_for_edit`, it looks a str up too, so an unknown
  // id fails here with a `KeyError`.
  auto position = slide_position_from_arg(state, key);
  if (!position) return Err<CallError>{std::move(position.error())};
  auto ids = slide_ids(state);
  if (!ids) return Err<CallError>{std::move(ids.error())};
  return (**ids)[*position];
}

PyObject* presentation_snapshot(PyObject* self, PyObject*) noexcept {
  return shared_property(self, [](PresentationState& state) -> Outcome<PyObject*> {
    return deck_value_object(state);
  });
}

PyObject* presentation_slide(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Param params[] = {pos("slide")};
  static constexpr Signature sig{"Presentation.slide", params};
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      auto a = CallArgs::bind(sig, args, kwargs);
      if (!a) return Err<CallError>{std::move(a.error())};
      return resolve_slide_arg(state, a->get(0));
    });
  });
}

// The slot receives its single key directly, so there is nothing to bind; `presentation_slide`
// reaches the same resolver after binding.
PyObject* presentation_getitem(PyObject* self, PyObject* key) noexcept {
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) { return resolve_slide_arg(state, key); });
  });
}

PyObject* presentation_story(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Param params[] = {pos("story_id")};
  static constexpr Signature sig{"Presentation.story", params};
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      auto a = CallArgs::bind(sig, args, kwargs);
      if (!a) return Err<CallError>{std::move(a.error())};
      auto story_id = arg_str(a->get(0), "story_id");
      if (!story_id) return Err<CallError>{std::move(story_id.error())};
      auto story = deck::deck_read_story(engine(state), *story_id);
      if (!story) return Err<CallError>{BindingError{std::move(story.error())}};
      // The story is moved into a shared, constant snapshot, so copies of the `StoryValue` share
      // it without copying its content.
      return make_value_object(ClassId::Story, StoryValue{std::make_shared<const deck::StorySnapshot>(std::move(*story))});
    });
  });
}

PyObject* presentation_media(PyObject* self, PyObject*) noexcept {
  return shared_property(self, [](PresentationState& state) -> Outcome<PyObject*> {
    const auto& media = deck::deck_package(engine(state)).media;
    // `PyList_New` leaves the slots null until they are filled. `PyRef` owns the list meanwhile,
    // so each early return below frees it along with the items already stored.
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(media.size())));
    if (!list) return raised();
    for (size_t i = 0; i < media.size(); ++i) {
      // Read afresh from the source archive (nothing is kept beside it).
      auto bytes = media[i].bytes.read();
      // One part that cannot be read fails the whole call; no shortened list is returned.
      if (!bytes) return fail(ExcKind::ParseError, "could not read " + media[i].partPath + ": " + bytes.error().message());
      PyObject* item = new_value_object(ClassId::Media, MediaValue{media[i].partPath, media[i].contentType,
                                                                   std::move(*bytes)});
      if (!item) return raised();
      // `PyList_SetItem` takes over the reference to `item` even when it fails, so `item` must not
      // be released here.
      if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item) < 0) return raised();
    }
    // Gives up ownership, so the reference passes to the caller instead of being dropped with
    // `list`.
    return list.release();
  });
}

PyObject* presentation_version(PyObject* self, PyObject*) noexcept {
  return shared_property(self, [](PresentationState& state) { return made(py_str(deck::deck_version_token(engine(state)))); });
}

// ---- Slots ----

Py_ssize_t presentation_len(PyObject* self) noexcept {
  // A length slot returns a number, not an object, hence its own entry wrapper.
  return length_entry([&] {
    return with_shared_deck<Py_ssize_t>(self, [](PresentationState& state) -> Outcome<Py_ssize_t> {
      auto ids = slide_ids(state);
      if (!ids) return Err<CallError>{std::move(ids.error())};
      return static_cast<Py_ssize_t>((*ids)->size());
    });
  });
}

PyObject* presentation_repr(PyObject* self) noexcept {
  return shared_property(self, [](PresentationState& state) -> Outcome<PyObject*> {
    auto ids = slide_ids(state);
    if (!ids) return Err<CallError>{std::move(ids.error())};
    return made(py_str("Presentation(slides=" + std::to_string((*ids)->size()) + ")"));
  });
}

// ---- Properties ----

PyObject* get_client_id(PyObject* self, void*) noexcept {
  return shared_property(self, [](PresentationState& state) { return made(py_u64(deck::deck_client_id(engine(state)))); });
}

PyObject* get_is_collaborative(PyObject* self, void*) noexcept {
  return shared_property(self, [](PresentationState& state) { return made(py_bool(state.collaborative)); });
}

// Undo does not bring this back to False: an undo or redo step that changes the deck sets the flag
// as well.
PyObject* get_is_edited(PyObject* self, void*) noexcept {
  return shared_property(self, [](PresentationState& state) { return made(py_bool(state.edited)); });
}

PyObject* get_author(PyObject* self, void*) noexcept {
  return shared_property(self, [](PresentationState& state) { return made(py_str(state.author)); });
}

int set_author(PyObject* self, PyObject* value, void*) noexcept {
  return setter_entry([&]() -> Outcome<Unit> {
    // Python calls a setter with null for `del`, so this must be caught before the value is
    // converted.
    if (!value) return fail(ExcKind::AttributeError, "can't delete attribute");
    // The value is converted before the deck is borrowed.
    auto text = arg_str(value, "author");
    if (!text) return Err<CallError>{std::move(text.error())};
    // The exclusive borrow covers just the assignment, so a value of the wrong type fails without
    // asking for it.
    return with_exclusive_deck<Unit>(self, [&](PresentationState& state) -> Outcome<Unit> {
      state.author = std::move(*text);
      return Unit{};
    });
  });
}

PyObject* get_origin(PyObject* self, void*) noexcept {
  return shared_property(self, [](PresentationState& state) {
    // Relies on `state.origin` being one of the four values named in the table, as there is no
    // range check.
    return made(py_str(kOriginNames[static_cast<size_t>(state.origin)]));
  });
}

int set_origin(PyObject* self, PyObject* value, void*) noexcept {
  return setter_entry([&]() -> Outcome<Unit> {
    if (!value) return fail(ExcKind::AttributeError, "can't delete attribute");
    auto text = arg_str(value, "origin");
    if (!text) return Err<CallError>{std::move(text.error())};
    return with_exclusive_deck<Unit>(self, [&](PresentationState& state) -> Outcome<Unit> {
      // ASCII letters only are lower-cased; every other character stays as it is.
      std::string lowered = *text;
      for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      // The matching index becomes the enum value: "Agent" is lowered to "agent", found at index 1
      // and stored as `Origin` 1. Without a match `state.origin` keeps its value.
      for (size_t i = 0; i < std::size(kOriginNames); ++i) {
        if (lowered == kOriginNames[i]) {
          state.origin = static_cast<Origin>(i);
          return Unit{};
        }
      }
      return fail(ExcKind::ValueError, "origin must be local, agent, remote, or system, not " + lowered);
    });
  });
}

PyObject* get_slide_count(PyObject* self, void*) noexcept {
  return shared_property(self, [](PresentationState& state) -> Outcome<PyObject*> {
    auto ids = slide_ids(state);
    if (!ids) return Err<CallError>{std::move(ids.error())};
    return made(py_u64((*ids)->size()));
  });
}

PyObject* get_slide_ids(PyObject* self, void*) noexcept {
  return shared_property(self, [](PresentationState& state) -> Outcome<PyObject*> {
    auto ids = slide_ids(state);
    if (!ids) return Err<CallError>{std::move(ids.error())};
    // Copies the ids into a new Python list, so a caller who changes that list does not disturb
    // the kept one.
    return made(py_str_list(**ids));
  });
}

PyObject* get_width_emu(PyObject* self, void*) noexcept {
  return shared_property(self, [](PresentationState& state) -> Outcome<PyObject*> {
    // Takes a whole snapshot for one number; the size remembered by `deck_value_object` is not
    // consulted.
    auto snapshot = snapshot_of(state);
    if (!snapshot) return Err<CallError>{std::move(snapshot.error())};
    return made(py_i64(snapshot->widthEmu));
  });
}

PyObject* get_height_emu(PyObject* self, void*) noexcept {
  return shared_property(self, [](PresentationState& state) -> Outcome<PyObject*> {
    auto snapshot = snapshot_of(state);
    if (!snapshot) return Err<CallError>{std::move(snapshot.error())};
    return made(py_i64(snapshot->heightEmu));
  });
}

PyObject* get_layouts(PyObject* self, void*) noexcept {
  return shared_property(self, [](PresentationState& state) {
    std::vector<std::string> paths;
    // Gives the part path of each layout, in the order the package holds them.
    for (const auto& layout : deck::deck_package(engine(state)).layouts) paths.push_back(layout.partPath);
    return made(py_str_list(paths));
  });
}

PyObject* get_can_undo(PyObject* self, void*) noexcept {
  return shared_property(self, [](PresentationState& state) {
    return made(py_bool(deck::deck_can_undo(engine(state))));
  });
}

PyObject* get_can_redo(PyObject* self, void*) noexcept {
  return shared_property(self, [](PresentationState& state) {
    return made(py_bool(deck::deck_can_redo(engine(state))));
  });
}

}  // namespace qp::python
