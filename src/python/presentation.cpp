// "Presentation": the opening constructors, the deck's methods and properties, and its slots.
// Every body checks the owner thread, then borrows the deck (shared, or exclusive for the
// setters of `author` and `origin` and for `register_font`). The engine behind most members is
// built by later subsystems; until then they are registered with their names and text
// signatures and raise NotImplementedError naming what is missing.
#include "python/presentation.h"

#include <array>
#include <span>
#include <new>
#include <utility>
#include <variant>
#include <vector>

#include "python/args.h"
#include "python/classes.h"
#include "python/core/deck_bridge.h"
#include "python/core/file_io.h"
#include "python/objects.h"
#include "python/presentation_methods.h"

namespace qp::python {

namespace {

constexpr const char* kOwner = "Presentation";
constexpr const char* kNoStore = "the collaborative deck store is not built";
constexpr const char* kNoWriter = "package writing is not built";
constexpr const char* kNoExport = "structured export is not built";
constexpr const char* kNoLayout = "slide layout is not built";
constexpr const char* kNoRaster = "the rasteriser is not built";
constexpr const char* kNoFonts = "the font store is not built";
constexpr const char* kNoRequests = "edit requests are not built";

// ---- Methods whose engine is not built yet ----

using KeywordsFunction = PyObject* (*)(PyObject*, PyObject*, PyObject*) noexcept;
using NoArgsFunction = PyObject* (*)(PyObject*, PyObject*) noexcept;

struct MethodDecl {
  const char* name;
  const char* doc;  // text signature, "--", and the description if any
  std::span<const Param> params;
  bool no_args;
  const char* missing;
  KeywordsFunction body = nullptr;  // the method itself, once its engine is built
  NoArgsFunction noargs_body = nullptr;  // the same for a method without arguments
};

PyObject* register_font_method(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;

constexpr Param kStoryId[] = {pos("story_id")};
constexpr Param kAddComment[] = {pos("slide"),       pos("text"), kw("author"), kw_opt("initials"),
                                 kw("created"),      kw_opt("x"), kw_opt("y")};
constexpr Param kReplyToComment[] = {pos("comment_id"), pos("text"), kw("author"), kw_opt("initials"),
                                     kw("created")};
constexpr Param kCommentStatus[] = {pos("comment_id"), pos_opt("resolved")};
constexpr Param kCommentId[] = {pos("comment_id")};
constexpr Param kFlavor[] = {pos("flavor")};
constexpr Param kRegisterFont[] = {pos("family"), pos("data"), kw_opt("bold"), kw_opt("italic")};
constexpr Param kRenderPng[] = {pos("slide"), kw_opt("scale"), kw_opt("background")};
constexpr Param kPath[] = {pos("path")};
constexpr Param kStateVector[] = {pos("state_vector")};
constexpr Param kUpdate[] = {pos("update")};
constexpr Param kArgs[] = {pos("args")};
constexpr Param kId[] = {pos("id")};
constexpr Param kAccept[] = {pos("id"), kw_opt("force")};
constexpr Param kRequest[] = {pos("request")};
constexpr Param kOptions[] = {pos("options")};
constexpr Param kIdSlide[] = {pos("id"), pos("slide")};

// In the order of definition.
constexpr MethodDecl kMethods[] = {
    {"snapshot", "snapshot($self)\n--\n\n", {}, true, kNoStore, nullptr, presentation_snapshot},
    {"slide", "slide($self, slide)\n--\n\n", kSlide, false, kNoStore, presentation_slide},
    {"story", "story($self, story_id)\n--\n\n", kStoryId, false, kNoStore, presentation_story},
    {"media", "media($self)\n--\n\n", {}, true, kNoStore, nullptr, presentation_media},
    {"insert_slide", "insert_slide($self, index, *, layout=None)\n--\n\n", kInsertSlide, false, kNoStore, presentation_insert_slide},
    {"delete_slide", "delete_slide($self, slide)\n--\n\n", kSlide, false, kNoStore, presentation_delete_slide},
    {"move_slide", "move_slide($self, slide, index)\n--\n\n", kMoveSlide, false, kNoStore, presentation_move_slide},
    {"add_text_box",
     "add_text_box($self, slide, *, x, y, width, height, text=..., name=None, bold=None, italic=None, "
     "font_size=None, color=None, font_family=None, underline=None)\n--\n\n",
     kAddTextBox, false, kNoStore, presentation_add_text_box},
    {"add_shape", "add_shape($self, slide, geometry, *, x, y, width, height, fill=None, name=None)\n--\n\n",
     kAddShape, false, kNoStore, presentation_add_shape},
    {"set_shape_fill", "set_shape_fill($self, slide, shape_id, color)\n--\n\n`None` clears the fill.", kShapeFill,
     false, kNoStore, presentation_set_shape_fill},
    {"set_shape_stroke",
     "set_shape_stroke($self, slide, shape_id, *, color=None, width_pt=None)\n--\n\n"
     "Omitting both arguments clears the outline.",
     kShapeStroke, false, kNoStore, presentation_set_shape_stroke},
    {"set_shape_adjust", "set_shape_adjust($self, slide, shape_id, adjustments)\n--\n\n", kShapeAdjust, false,
     kNoStore, presentation_set_shape_adjust},
    {"remove_shape", "remove_shape($self, slide, shape_id)\n--\n\n", kRemoveShape, false, kNoStore, presentation_remove_shape},
    {"move_shape", "move_shape($self, slide, shape_id, x, y)\n--\n\n", kMoveShape, false, kNoStore, presentation_move_shape},
    {"resize_shape", "resize_shape($self, slide, shape_id, width, height)\n--\n\n", kResizeShape, false, kNoStore, presentation_resize_shape},
    {"set_shape_rect", "set_shape_rect($self, slide, shape_id, x, y, width, height)\n--\n\n", kShapeRect, false,
     kNoStore, presentation_set_shape_rect},
    {"insert_text",
     "insert_text($self, story_id, index, text, *, bold=None, italic=None, font_size=None, color=None, "
     "font_family=None, underline=None)\n--\n\n`index` is a UTF-16 offset into the story.",
     kInsertText, false, kNoStore, presentation_insert_text},
    {"delete_text", "delete_text($self, story_id, start, end)\n--\n\n", kDeleteText, false, kNoStore, presentation_delete_text},
    {"format_text",
     "format_text($self, story_id, start, end, *, bold=None, italic=None, font_size=None, color=None, "
     "font_family=None, underline=None)\n--\n\n",
     kFormatText, false, kNoStore, presentation_format_text},
    {"add_comment", "add_comment($self, slide, text, *, author, initials=\"\", created, x=0, y=0)\n--\n\n",
     kAddComment, false, kNoStore, presentation_add_comment},
    {"reply_to_comment", "reply_to_comment($self, comment_id, text, *, author, initials=\"\", created)\n--\n\n",
     kReplyToComment, false, kNoStore, presentation_reply_to_comment},
    {"set_comment_status", "set_comment_status($self, comment_id, resolved=True)\n--\n\n", kCommentStatus, false,
     kNoStore, presentation_set_comment_status},
    {"remove_comment", "remove_comment($self, comment_id)\n--\n\n", kCommentId, false, kNoStore, presentation_remove_comment},
    {"comments", "comments($self)\n--\n\n", {}, true, kNoStore, nullptr, presentation_comments},
    {"set_comment_flavor", "set_comment_flavor($self, flavor)\n--\n\n", kFlavor, false, kNoStore, presentation_set_comment_flavor},
    {"insert_paragraph_break", "insert_paragraph_break($self, story_id, index)\n--\n\n", kStoryIndex, false,
     kNoStore, presentation_insert_paragraph_break},
    {"register_font",
     "register_font($self, family, data, *, bold=False, italic=False)\n--\n\n"
     "Register a face for layout. Nothing is embedded in the wheel, so text\n"
     "only measures against families registered here. The face itself is not\n"
     "copied, so the engine's own size and count limits still reject one\n"
     "before it costs anything.",
     kRegisterFont, false, kNoFonts, register_font_method},
    {"render_slide", "render_slide($self, slide)\n--\n\n", kSlide, false, kNoLayout, presentation_render_slide},
    {"render_png",
     "render_png($self, slide, *, scale=1.0, background=\"slide\")\n--\n\n"
     "Rasterize one slide to deterministic PNG bytes. Media resolve from the\n"
     "package, so only fonts need registering. `background` is \"slide\",\n"
     "\"transparent\" or a #rrggbb colour painted under the slide's own background.",
     kRenderPng, false, kNoRaster, presentation_render_png},
    {"save", "save($self)\n--\n\n", {}, true, kNoWriter, nullptr, presentation_save},
    {"save_path",
     "save_path($self, path)\n--\n\n"
     "Write the package to `path` and answer how it was written. \"replaced\":\n"
     "a temporary file beside it was renamed over it, so an interrupted save\n"
     "leaves the old file whole. \"in_place\": the folder refused a new file or\n"
     "the rename (a read-only folder, or a sticky one and a file of another\n"
     "user), so the existing file was overwritten where it stands, and an\n"
     "interrupted save leaves it partly written.",
     kPath, false, kNoWriter, presentation_save_path},
    {"state_vector",
     "state_vector($self)\n--\n\nThis replica's state vector, to hand a peer so it can compute a diff.", {}, true,
     kNoStore, nullptr, presentation_state_vector},
    {"state_as_update",
     "state_as_update($self)\n--\n\nThe whole document as one update, for a peer joining from nothing.", {}, true,
     kNoStore, nullptr, presentation_state_as_update},
    {"diff", "diff($self, state_vector)\n--\n\nThe update carrying everything the peer's state vector is missing.",
     kStateVector, false, kNoStore, presentation_diff},
    {"apply_update", "apply_update($self, update)\n--\n\n", kUpdate, false, kNoStore, presentation_apply_update},
    {"propose_json", "propose_json($self, args)\n--\n\n", kArgs, false, kNoRequests, presentation_propose_json},
    {"proposals_json", "proposals_json($self)\n--\n\n", {}, true, kNoRequests, nullptr, presentation_proposals_json},
    {"preview_proposal_json", "preview_proposal_json($self, id)\n--\n\n", kId, false, kNoRequests,
     presentation_preview_proposal_json},
    {"accept_proposal", "accept_proposal($self, id, *, force=False)\n--\n\n", kAccept, false, kNoRequests,
     presentation_accept_proposal},
    {"reject_proposal", "reject_proposal($self, id)\n--\n\n", kId, false, kNoRequests, presentation_reject_proposal},
    {"version", "version($self)\n--\n\nThe session-scoped version token of the committed deck state.", {}, true,
     kNoStore, nullptr, presentation_version},
    {"read_content_json", "read_content_json($self, request)\n--\n\n", kRequest, false, kNoExport,
     presentation_read_content_json},
    {"find_text_json", "find_text_json($self, request)\n--\n\n", kRequest, false, kNoExport,
     presentation_find_text_json},
    {"validate_edits_json", "validate_edits_json($self, request)\n--\n\n", kRequest, false, kNoRequests,
     presentation_validate_edits_json},
    {"apply_edits_json",
     "apply_edits_json($self, request)\n--\n\nMarks the deck edited only when the batch applied.", kRequest, false,
     kNoRequests, presentation_apply_edits_json},
    {"export_structured_json",
     "export_structured_json($self, options)\n--\n\n"
     "The structured content of the committed deck: `{\"ok\": true, \"version\", \"content\"}`\n"
     "or `{\"ok\": false, \"version\", \"failure\"}`.",
     kOptions, false, kNoExport, presentation_export_structured_json},
    {"export_markdown_json",
     "export_markdown_json($self, options)\n--\n\n`export_structured_json` rendered as Markdown from the same read.",
     kOptions, false, kNoExport, presentation_export_markdown_json},
    {"render_proposal", "render_proposal($self, id, slide)\n--\n\n", kIdSlide, false, kNoLayout,
     presentation_render_proposal},
    {"undo", "undo($self)\n--\n\n", {}, true, kNoStore, nullptr, presentation_undo},
    {"redo", "redo($self)\n--\n\n", {}, true, kNoStore, nullptr, presentation_redo},
    {"add_undo_barrier",
     "add_undo_barrier($self)\n--\n\nClose the current undo step so the next edit starts a new one.", {}, true,
     kNoStore, nullptr, presentation_add_undo_barrier},
};
constexpr size_t kMethodCount = std::size(kMethods);

template <size_t I>
const Signature& method_signature() {
  static const std::string qualname = std::string(kOwner) + "." + kMethods[I].name;
  static const Signature sig{qualname, kMethods[I].params};
  return sig;
}

template <size_t I>
PyObject* stub_method(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState&) -> Outcome<PyObject*> {
      auto bound = CallArgs::bind(method_signature<I>(), args, kwargs);
      if (!bound) return Err<CallError>{std::move(bound.error())};
      return not_built(kOwner, kMethods[I].name, kMethods[I].missing);
    });
  });
}

template <size_t I>
PyObject* stub_noargs(PyObject* self, PyObject* /*unused*/) noexcept {
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState&) -> Outcome<PyObject*> {
      return not_built(kOwner, kMethods[I].name, kMethods[I].missing);
    });
  });
}

template <size_t I>
PyMethodDef stub_method_def() {
  const MethodDecl& m = kMethods[I];
  if constexpr (kMethods[I].body != nullptr) {
    return {m.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(m.body)), METH_VARARGS | METH_KEYWORDS,
            m.doc};
  }
  if constexpr (kMethods[I].noargs_body != nullptr) {
    return {m.name, reinterpret_cast<PyCFunction>(m.noargs_body), METH_NOARGS, m.doc};
  }
  if (m.no_args) return {m.name, reinterpret_cast<PyCFunction>(stub_noargs<I>), METH_NOARGS, m.doc};
  return {m.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(stub_method<I>)),
          METH_VARARGS | METH_KEYWORDS, m.doc};
}

// ---- Methods ----

// The arguments are converted first; then, with the deck borrowed exclusively, the face is
// registered with the interpreter lock released. The bytes object stays referenced meanwhile.
PyObject* register_font_method(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static const Signature sig{"Presentation.register_font", kRegisterFont};
  return object_entry([&]() -> Outcome<PyObject*> {
    auto a = CallArgs::bind(sig, args, kwargs);
    if (!a) return Err<CallError>{std::move(a.error())};
    auto family = arg_str(a->get(0), "family");
    if (!family) return Err<CallError>{std::move(family.error())};
    auto data = arg_bytes(a->get(1), "data");
    if (!data) return Err<CallError>{std::move(data.error())};
    bool style[2] = {false, false};
    for (size_t i = 0; i < 2; ++i) {
      if (!a->get(2 + i)) continue;
      auto flag = arg_bool(a->get(2 + i), a->name(2 + i));
      if (!flag) return Err<CallError>{std::move(flag.error())};
      style[i] = *flag;
    }
    return with_exclusive_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data->data), data->size);
      auto id = without_gil([&] { return register_deck_font(state.fonts, *family, bytes, style[0], style[1]); });
      if (!id) return Err<CallError>{std::move(id.error())};
      PyObject* out = PyLong_FromUnsignedLong(*id);
      if (!out) return raised();
      return out;
    });
  });
}

// ---- The opening constructors ----

constexpr Param kOpenParams[] = {pos("data"), kw_opt("limits")};
constexpr Signature kOpenSig{"Presentation.open", kOpenParams};
constexpr Param kOpenPathParams[] = {pos("path"), kw_opt("limits")};
constexpr Signature kOpenPathSig{"Presentation.open_path", kOpenPathParams};
constexpr Param kOpenCollabParams[] = {pos("data"), kw_opt("client_id"), kw_opt("limits")};
constexpr Signature kOpenCollabSig{"Presentation.open_collaborative", kOpenCollabParams};

// Builds the deck with the interpreter lock released and wraps it into a new "Presentation".
// Without a client id the deck writes as client 1 and is not collaborative.
// `bytes` is borrowed (copied into the deck) or, as a vector, handed over (kept by the deck).
Outcome<PyObject*> build_presentation(std::variant<std::span<const uint8_t>, std::vector<uint8_t>> bytes,
                                      const LimitsArg& limits, std::optional<uint64_t> client_id) {
  xml::ParseLimits parse_limits = parse_limits_from_arg(limits);
  auto opened = without_gil([&] {
    if (auto* owned = std::get_if<std::vector<uint8_t>>(&bytes)) {
      return deck_open_from_owned_bytes(std::move(*owned), parse_limits, client_id.value_or(1));
    }
    return deck_open_from_bytes(std::get<std::span<const uint8_t>>(bytes), parse_limits, client_id.value_or(1));
  });
  if (!opened) return Err<CallError>{BindingError{std::move(opened.error())}};
  if (auto pending = limits.values[kPendingStructsLimit]) deck::deck_set_max_pending_structs(*opened->deck, *pending);
  auto state = std::make_unique<PresentationState>(std::move(*opened));
  state->client_id = client_id.value_or(1);
  state->collaborative = client_id.has_value();
  if (!state->collaborative) deck::deck_without_peers(*state->opened.deck);
  return new_presentation(std::move(state));
}

std::span<const uint8_t> byte_view(const BytesArg& data) {
  return {reinterpret_cast<const uint8_t*>(data.data), data.size};
}

Outcome<PyObject*> open_body(PyObject* args, PyObject* kwargs) {
  auto a = CallArgs::bind(kOpenSig, args, kwargs);
  if (!a) return Err<CallError>{std::move(a.error())};
  auto data = arg_bytes(a->get(0), "data");
  if (!data) return Err<CallError>{std::move(data.error())};
  auto limits_dict = arg_optional_dict(a->get(1), "limits");
  if (!limits_dict) return Err<CallError>{std::move(limits_dict.error())};
  auto limits = read_limits(*limits_dict);
  if (!limits) return Err<CallError>{std::move(limits.error())};
  return build_presentation(byte_view(*data), *limits, std::nullopt);
}

Outcome<PyObject*> open_path_body(PyObject* args, PyObject* kwargs) {
  auto a = CallArgs::bind(kOpenPathSig, args, kwargs);
  if (!a) return Err<CallError>{std::move(a.error())};
  auto path = arg_path(a->get(0), "path");
  if (!path) return Err<CallError>{std::move(path.error())};
  auto limits_dict = arg_optional_dict(a->get(1), "limits");
  if (!limits_dict) return Err<CallError>{std::move(limits_dict.error())};
  // The file is read before the limits, so a missing file is reported first.
  auto bytes = without_gil([&] { return read_whole_file(*path); });
  if (!bytes) {
    raise_os_error(bytes.error().error_number, bytes.error().description, *path);
    return raised();
  }
  auto limits = read_limits(*limits_dict);
  if (!limits) return Err<CallError>{std::move(limits.error())};
  return build_presentation(std::move(*bytes), *limits, std::nullopt);
}

Outcome<PyObject*> open_collaborative_body(PyObject* args, PyObject* kwargs) {
  auto a = CallArgs::bind(kOpenCollabSig, args, kwargs);
  if (!a) return Err<CallError>{std::move(a.error())};
  auto data = arg_bytes(a->get(0), "data");
  if (!data) return Err<CallError>{std::move(data.error())};
  auto client_id = arg_optional_u64(a->get(1), "client_id");
  if (!client_id) return Err<CallError>{std::move(client_id.error())};
  auto limits_dict = arg_optional_dict(a->get(2), "limits");
  if (!limits_dict) return Err<CallError>{std::move(limits_dict.error())};
  uint64_t id = 0;
  if (*client_id) {
    id = **client_id;
  } else {
    auto bits = random_u64();
    if (!bits) return fail(ExcKind::RuntimeError, "could not generate a collaboration client ID: " + bits.error());
    id = client_id_from_random_bits(*bits);
  }
  auto limits = read_limits(*limits_dict);
  if (!limits) return Err<CallError>{std::move(limits.error())};
  return build_presentation(byte_view(*data), *limits, id);
}

PyObject* open_entry(PyObject*, PyObject* args, PyObject* kwargs) noexcept {
  return object_entry([&] { return open_body(args, kwargs); });
}
PyObject* open_path_entry(PyObject*, PyObject* args, PyObject* kwargs) noexcept {
  return object_entry([&] { return open_path_body(args, kwargs); });
}
PyObject* open_collaborative_entry(PyObject*, PyObject* args, PyObject* kwargs) noexcept {
  return object_entry([&] { return open_collaborative_body(args, kwargs); });
}

constexpr int kStaticArgs = METH_VARARGS | METH_KEYWORDS | METH_STATIC;

template <size_t... I>
std::array<PyMethodDef, kMethodCount + 4> make_method_table(std::index_sequence<I...>) {
  return {{
      {"open", as_cfunction(open_entry), kStaticArgs, "open(data, *, limits=None)\n--\n\n"},
      {"open_path", as_cfunction(open_path_entry), kStaticArgs, "open_path(path, *, limits=None)\n--\n\n"},
      {"open_collaborative", as_cfunction(open_collaborative_entry), kStaticArgs,
       "open_collaborative(data, *, client_id=None, limits=None)\n--\n\n"
       "Open a replica with a generated ID unless `client_id` is supplied."},
      stub_method_def<I>()...,
      {nullptr, nullptr, 0, nullptr},
  }};
}

// ---- Properties ----

struct PropertyDecl {
  const char* name;
  const char* doc;
  getter get;
  setter set;  // null for a read-only property
};

// In the order of definition; `comment_flavor`, `can_undo` and `can_redo` come after the
// methods they sit between, which the type's dict does not keep apart.
constexpr PropertyDecl kProperties[] = {
    {"client_id", nullptr, get_client_id, nullptr},
    {"is_collaborative",
     "Whether this deck was opened with `open_collaborative`. Only then does\nit carry a client ID peers can "
     "converge against.",
     get_is_collaborative, nullptr},
    {"is_edited", "Whether the engine has accepted an edit since the deck was opened.", get_is_edited, nullptr},
    {"author", nullptr, get_author, set_author},
    {"origin", "One of local, agent, remote, or system. Only local edits enter the\nlocal undo stack.", get_origin,
     set_origin},
    {"slide_count", nullptr, get_slide_count, nullptr},
    {"slide_ids", nullptr, get_slide_ids, nullptr},
    {"width_emu", nullptr, get_width_emu, nullptr},
    {"height_emu", nullptr, get_height_emu, nullptr},
    {"layouts", "Layout part paths, as `insert_slide` expects them.", get_layouts, nullptr},
    {"comment_flavor", nullptr, get_comment_flavor, nullptr},
    {"can_undo", nullptr, get_can_undo, nullptr},
    {"can_redo", nullptr, get_can_redo, nullptr},
};

// ---- Slots ----

// The sequence form of indexing: the position as an int, through __getitem__.
PyObject* presentation_item(PyObject* self, Py_ssize_t index) noexcept {
  PyObject* key = PyLong_FromSsize_t(index);
  if (!key) return nullptr;
  PyObject* out = presentation_getitem(self, key);
  Py_DECREF(key);
  return out;
}

void presentation_dealloc(PyObject* self) noexcept {
  PresentationObject* p = as_presentation(self);
  bool foreign = false;
  try {
    // The state is freed whichever thread drops the object: it has no thread affinity, and
    // leaving it allocated would leak the whole deck.
    foreign = p->cell.release();
  } catch (...) {
    abort_uncaught_panic();
  }
  if (foreign) {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_SetString(PyExc_RuntimeError, kUnsendableDrop);
    PyErr_WriteUnraisable(nullptr);
    PyErr_Restore(type, value, traceback);
  }
  p->cell.~DeckCell();
  free_object_memory(self);
}

}  // namespace

Outcome<PyObject*> new_presentation(std::unique_ptr<PresentationState> state) {
  PyObject* type = class_type(ClassId::Presentation);
  if (!type) return raised();
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type), Py_tp_alloc));
  PyObject* self = alloc(reinterpret_cast<PyTypeObject*>(type), 0);
  if (!self) return raised();
  new (&as_presentation(self)->cell) DeckCell(std::move(state));
  return self;
}

PyObject* create_presentation_type() {
  static std::array<PyMethodDef, kMethodCount + 4> methods = make_method_table(std::make_index_sequence<kMethodCount>{});
  static std::array<PyGetSetDef, std::size(kProperties) + 1> getset = [] {
    std::array<PyGetSetDef, std::size(kProperties) + 1> out{};
    for (size_t i = 0; i < std::size(kProperties); ++i) {
      const PropertyDecl& p = kProperties[i];
      out[i] = {p.name, p.get, p.set, p.doc, nullptr};
    }
    return out;
  }();
  PyType_Slot slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(presentation_dealloc)},
      {Py_tp_repr, reinterpret_cast<void*>(presentation_repr)},
      {Py_tp_methods, methods.data()},
      {Py_tp_getset, getset.data()},
      {Py_mp_length, reinterpret_cast<void*>(presentation_len)},
      {Py_sq_length, reinterpret_cast<void*>(presentation_len)},
      {Py_mp_subscript, reinterpret_cast<void*>(presentation_getitem)},
      {Py_sq_item, reinterpret_cast<void*>(presentation_item)},
      {0, nullptr},
  };
  PyType_Spec spec = {"_quorvel_pptx.Presentation", static_cast<int>(sizeof(PresentationObject)), 0,
                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE, slots};
  return PyType_FromSpec(&spec);
}

}  // namespace qp::python
