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
#include "python/stub_docs.h"

namespace qp::python {

namespace {

constexpr const char* kOwner = "Presentation";
// These texts fill the missing field of the method rows and reach the user through not_built, so
// they are worded as a reason.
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

// One row of the method table. stub_method_def turns it into a PyMethodDef: body is looked at
// first, then noargs_body, so a row sets at most one of them, and the one set also decides the
// calling convention.
struct MethodDecl {
  const char* name;
  const char* doc;  // text signature, "--", and the description, from the stubs
  // Read by method_signature for the stubs. A body binds its own arguments: register_font_method,
  // for one, builds its own signature from the same array that its row names.
  std::span<const Param> params;
  // Chooses between the two stubs and has no effect on a row that has a body.
  bool no_args;
  const char* missing;
  KeywordsFunction body = nullptr;  // the method itself, once its engine is built
  NoArgsFunction noargs_body = nullptr;  // the same for a method without arguments
};

// Declared ahead because kMethods takes its address, while the definition further down stands with
// the other method code.
PyObject* register_font_method(PyObject* self, PyObject* args, PyObject* kwargs) noexcept;

constexpr Param kStoryId[] = {pos("story_id")};
constexpr Param kAddComment[] = {pos("slide"),       pos("text"), kw("author"), kw_opt("initials"),
                                 kw("created"),      kw_opt("x"), kw_opt("y")};
constexpr Param kReplyToComment[] = {pos("comment_id"), pos("text"), kw("author"), kw_opt("initials"),
                                     kw("created")};
constexpr Param kCommentStatus[] = {pos("comment_id"), pos_opt("resolved")};
constexpr Param kCommentId[] = {pos("comment_id")};
constexpr Param kFlavor[] = {pos("flavor")};
// The order is also the index order of the bound arguments: register_font_method reads 0 as family
// and 1 as data, and loops over 2 and 3 for the style flags. A parameter put in between would
// shift those flags.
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
    {"snapshot", stub_doc::Presentation_snapshot, {}, true, kNoStore, nullptr, presentation_snapshot},
    {"slide", stub_doc::Presentation_slide, kSlide, false, kNoStore, presentation_slide},
    {"story", stub_doc::Presentation_story, kStoryId, false, kNoStore, presentation_story},
    {"media", stub_doc::Presentation_media, {}, true, kNoStore, nullptr, presentation_media},
    {"insert_slide", stub_doc::Presentation_insert_slide, kInsertSlide, false, kNoStore, presentation_insert_slide},
    {"delete_slide", stub_doc::Presentation_delete_slide, kSlide, false, kNoStore, presentation_delete_slide},
    {"move_slide", stub_doc::Presentation_move_slide, kMoveSlide, false, kNoStore, presentation_move_slide},
    {"add_text_box", stub_doc::Presentation_add_text_box,
     kAddTextBox, false, kNoStore, presentation_add_text_box},
    {"add_shape", stub_doc::Presentation_add_shape,
     kAddShape, false, kNoStore, presentation_add_shape},
    {"set_shape_fill", stub_doc::Presentation_set_shape_fill, kShapeFill,
     false, kNoStore, presentation_set_shape_fill},
    {"set_shape_stroke", stub_doc::Presentation_set_shape_stroke,
     kShapeStroke, false, kNoStore, presentation_set_shape_stroke},
    {"set_shape_adjust", stub_doc::Presentation_set_shape_adjust, kShapeAdjust, false,
     kNoStore, presentation_set_shape_adjust},
    {"remove_shape", stub_doc::Presentation_remove_shape, kRemoveShape, false, kNoStore, presentation_remove_shape},
    {"move_shape", stub_doc::Presentation_move_shape, kMoveShape, false, kNoStore, presentation_move_shape},
    {"resize_shape", stub_doc::Presentation_resize_shape, kResizeShape, false, kNoStore, presentation_resize_shape},
    {"set_shape_rect", stub_doc::Presentation_set_shape_rect, kShapeRect, false,
     kNoStore, presentation_set_shape_rect},
    {"insert_text", stub_doc::Presentation_insert_text,
     kInsertText, false, kNoStore, presentation_insert_text},
    {"delete_text", stub_doc::Presentation_delete_text, kDeleteText, false, kNoStore, presentation_delete_text},
    {"format_text", stub_doc::Presentation_format_text,
     kFormatText, false, kNoStore, presentation_format_text},
    {"add_comment", stub_doc::Presentation_add_comment,
     kAddComment, false, kNoStore, presentation_add_comment},
    {"reply_to_comment", stub_doc::Presentation_reply_to_comment,
     kReplyToComment, false, kNoStore, presentation_reply_to_comment},
    {"set_comment_status", stub_doc::Presentation_set_comment_status, kCommentStatus, false,
     kNoStore, presentation_set_comment_status},
    {"remove_comment", stub_doc::Presentation_remove_comment, kCommentId, false, kNoStore, presentation_remove_comment},
    {"comments", stub_doc::Presentation_comments, {}, true, kNoStore, nullptr, presentation_comments},
    {"set_comment_flavor", stub_doc::Presentation_set_comment_flavor, kFlavor, false, kNoStore,
     presentation_set_comment_flavor},
    {"insert_paragraph_break", stub_doc::Presentation_insert_paragraph_break, kStoryIndex, false,
     kNoStore, presentation_insert_paragraph_break},
    {"register_font", stub_doc::Presentation_register_font,
     kRegisterFont, false, kNoFonts, register_font_method},
    {"render_slide", stub_doc::Presentation_render_slide, kSlide, false, kNoLayout, presentation_render_slide},
    {"render_png", stub_doc::Presentation_render_png,
     kRenderPng, false, kNoRaster, presentation_render_png},
    {"save", stub_doc::Presentation_save, {}, true, kNoWriter, nullptr, presentation_save},
    {"save_path", stub_doc::Presentation_save_path,
     kPath, false, kNoWriter, presentation_save_path},
    {"state_vector", stub_doc::Presentation_state_vector, {}, true,
     kNoStore, nullptr, presentation_state_vector},
    {"state_as_update", stub_doc::Presentation_state_as_update, {}, true,
     kNoStore, nullptr, presentation_state_as_update},
    {"diff", stub_doc::Presentation_diff,
     kStateVector, false, kNoStore, presentation_diff},
    {"apply_update", stub_doc::Presentation_apply_update, kUpdate, false, kNoStore, presentation_apply_update},
    {"propose_json", stub_doc::Presentation_propose_json, kArgs, false, kNoRequests, presentation_propose_json},
    {"proposals_json", stub_doc::Presentation_proposals_json, {}, true, kNoRequests, nullptr,
     presentation_proposals_json},
    {"preview_proposal_json", stub_doc::Presentation_preview_proposal_json, kId, false, kNoRequests,
     presentation_preview_proposal_json},
    {"accept_proposal", stub_doc::Presentation_accept_proposal, kAccept, false, kNoRequests,
     presentation_accept_proposal},
    {"reject_proposal", stub_doc::Presentation_reject_proposal, kId, false, kNoRequests, presentation_reject_proposal},
    {"version", stub_doc::Presentation_version, {}, true,
     kNoStore, nullptr, presentation_version},
    {"read_content_json", stub_doc::Presentation_read_content_json, kRequest, false, kNoExport,
     presentation_read_content_json},
    {"find_text_json", stub_doc::Presentation_find_text_json, kRequest, false, kNoExport,
     presentation_find_text_json},
    {"validate_edits_json", stub_doc::Presentation_validate_edits_json, kRequest, false, kNoRequests,
     presentation_validate_edits_json},
    {"apply_edits_json", stub_doc::Presentation_apply_edits_json, kRequest, false,
     kNoRequests, presentation_apply_edits_json},
    {"export_structured_json", stub_doc::Presentation_export_structured_json,
     kOptions, false, kNoExport, presentation_export_structured_json},
    {"export_markdown_json", stub_doc::Presentation_export_markdown_json,
     kOptions, false, kNoExport, presentation_export_markdown_json},
    {"render_proposal", stub_doc::Presentation_render_proposal, kIdSlide, false, kNoLayout,
     presentation_render_proposal},
    {"undo", stub_doc::Presentation_undo, {}, true, kNoStore, nullptr, presentation_undo},
    {"redo", stub_doc::Presentation_redo, {}, true, kNoStore, nullptr, presentation_redo},
    {"add_undo_barrier", stub_doc::Presentation_add_undo_barrier, {}, true,
     kNoStore, nullptr, presentation_add_undo_barrier},
};
// The length of the index sequence that expands the rows and part of the size of the method table,
// so a new row in kMethods needs no other count changed.
constexpr size_t kMethodCount = std::size(kMethods);

template <size_t I>
const Signature& method_signature() {
  // Each row has its own instantiation and so its own pair of statics, built at the first call.
  // The name is declared before the signature made from it and lives as long.
  static const std::string qualname = std::string(kOwner) + "." + kMethods[I].name;
  static const Signature sig{qualname, kMethods[I].params};
  return sig;
}

template <size_t I>
PyObject* stub_method(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState&) -> Outcome<PyObject*> {
      // Binding comes before the refusal, so a call with wrong arguments gets its argument error
      // and not the notice of what is missing.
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

// Makes the Python table entry of row I. Row 0, "snapshot", has a null body and a set noargs_body,
// so it passes the first test, stops at the second and becomes a METH_NOARGS entry that points at
// presentation_snapshot.
template <size_t I>
PyMethodDef stub_method_def() {
  const MethodDecl& m = kMethods[I];
  if constexpr (kMethods[I].body != nullptr) {
    // The function takes three arguments while the table field is typed for two; METH_KEYWORDS is
    // what makes Python pass the third, so flags and function type have to change together. The
    // step through void (*)() keeps compilers from warning about the mismatched cast.
    return {m.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(m.body)), METH_VARARGS | METH_KEYWORDS,
            m.doc};
  }
  if constexpr (kMethods[I].noargs_body != nullptr) {
    // A METH_NOARGS function has the two parameters of PyCFunction, so one cast is enough; Python
    // passes null as the second.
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
    // Index 2 is bold and goes to style[0], index 3 is italic and goes to style[1]. An argument
    // left out gives null here and keeps its false.
    for (size_t i = 0; i < 2; ++i) {
      if (!a->get(2 + i)) continue;
      auto flag = arg_bool(a->get(2 + i), a->name(2 + i));
      if (!flag) return Err<CallError>{std::move(flag.error())};
      style[i] = *flag;
    }
    // The borrow starts after the last conversion, so a bad argument is reported without the deck
    // being borrowed at all.
    return with_exclusive_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data->data), data->size);
      // Other Python threads can run while the lock is released, so it is the exclusive borrow
      // that keeps them from using the font store during the change. The lambda touches no Python
      // object, only the memory behind the span.
      auto id = without_gil([&] { return register_deck_font(state.fonts, *family, bytes, style[0], style[1]); });
      if (!id) return Err<CallError>{std::move(id.error())};
      // The id of the face is given back as a Python int, made after without_gil has returned
      // because creating objects needs the lock.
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
// client_id stands between the other two, so limits is argument 2 here and argument 1 in the other
// two constructors.
constexpr Param kOpenCollabParams[] = {pos("data"), kw_opt("client_id"), kw_opt("limits")};
constexpr Signature kOpenCollabSig{"Presentation.open_collaborative", kOpenCollabParams};

// Builds the deck with the interpreter lock released and wraps it into a new "Presentation".
// Without a client id the deck writes as client 1 and is not collaborative.
// `bytes` is borrowed (copied into the deck) or, as a vector, handed over (kept by the deck).
Outcome<PyObject*> build_presentation(std::variant<std::span<const uint8_t>, std::vector<uint8_t>> bytes,
                                      const LimitsArg& limits, std::optional<uint64_t> client_id) {
  xml::ParseLimits parse_limits = parse_limits_from_arg(limits);
  // Only a collaborative deck exchanges updates with peers.
  const deck::DeckPeers peers = client_id ? deck::DeckPeers::Exchanged : deck::DeckPeers::None;
  auto opened = without_gil([&] {
    // open_path hands over the vector it read. The other two constructors lend a view into the
    // caller's bytes object, which the arguments of the running call keep alive while the lock is
    // released. Both branches have to return the same type, since the lambda's result type is
    // deduced.
    if (auto* owned = std::get_if<std::vector<uint8_t>>(&bytes)) {
      return python::deck_open_from_owned_bytes(std::move(*owned), parse_limits, client_id.value_or(1), peers);
    }
    return python::deck_open_from_bytes(std::get<std::span<const uint8_t>>(bytes), parse_limits, client_id.value_or(1),
                                        peers);
  });
  // The engine's error is carried out of the unlocked section as a value and wrapped here, with
  // the lock held again.
  if (!opened) return Err<CallError>{BindingError{std::move(opened.error())}};
  // A peer joins a collaborative deck from its whole state as one update: a deck whose state
  // is larger than a peer accepts could never be joined, so it is refused here.
  if (client_id && !without_gil([&] { return deck::deck_state_size_within(*opened->deck, deck::kMaxCollaborationBytes); })) {
    // Returning here drops the opened deck before any Python object exists for it. open and
    // open_path pass no client id, so the condition ends at its first operand and their decks are
    // not measured.
    return fail(ExcKind::ParseError, "PPTX resource limit collaborationBytes exceeded: the deck's whole state as one "
                                     "update is larger than the " + std::to_string(deck::kMaxCollaborationBytes) +
                                     " bytes a peer's apply_update accepts, so no peer could join it (open or "
                                     "open_path opens it for work without peers)");
  }
  // This limit is set on the deck itself after opening. When the caller did not give it, the call
  // is skipped and the deck keeps the value it has.
  if (auto pending = limits.values[kPendingStructsLimit]) deck::deck_set_max_pending_structs(*opened->deck, *pending);
  // The opened deck moves into the state here, so later lines have to reach it through
  // state->opened and not through opened.
  auto state = std::make_unique<PresentationState>(std::move(*opened));
  // The same fallback of 1 as in the open calls above; the two have to agree, or the state would
  // name another client than the one the deck was opened with.
  state->client_id = client_id.value_or(1);
  // Taken from whether an id was given, not from its value: client_id=1 passed to
  // open_collaborative makes a collaborative deck, while open ends up with the same number 1 and
  // is not collaborative.
  state->collaborative = client_id.has_value();
  if (!state->collaborative) deck::deck_without_peers(*state->opened.deck);
  return new_presentation(std::move(state));
}

// Makes a view without copying, so the Python object behind data has to outlive the span. The
// bodies below use it within the call whose arguments hold that object.
std::span<const uint8_t> byte_view(const BytesArg& data) {
  return {reinterpret_cast<const uint8_t*>(data.data), data.size};
}

// The order of the steps decides which error a call with several mistakes reports: binding, data,
// the limits argument, its entries, and last the parsing of the deck. The empty client id at the
// end makes the deck non-collaborative.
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
  // The argument itself is converted before the file is read, and its entries after. A limits
  // argument that fails here therefore wins over a missing file, while a bad entry inside an
  // accepted dict loses to it.
  auto limits_dict = arg_optional_dict(a->get(1), "limits");
  if (!limits_dict) return Err<CallError>{std::move(limits_dict.error())};
  // The file is read before the limits, so a missing file is reported first.
  auto bytes = without_gil([&] { return read_whole_file(*path); });
  if (!bytes) {
    // Raised here and not inside the lambda, because setting a Python error needs the interpreter
    // lock.
    raise_os_error(bytes.error().error_number, bytes.error().description, *path);
    return raised();
  }
  auto limits = read_limits(*limits_dict);
  if (!limits) return Err<CallError>{std::move(limits.error())};
  // Handing over the vector lets the deck keep the bytes just read, where a borrowed view would be
  // copied and the file held twice.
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
  // The zero is just a start value: each branch below either replaces it or returns.
  uint64_t id = 0;
  // The outer layer tells whether the conversion worked and the inner one whether an id was given,
  // hence the double star below. With no id given, a random one is made.
  if (*client_id) {
    id = **client_id;
  } else {
    auto bits = random_u64();
    // The id is settled before the limits entries are read, so a failing random source is reported
    // ahead of a bad entry.
    if (!bits) return fail(ExcKind::RuntimeError, "could not generate a collaboration client ID: " + bits.error());
    id = client_id_from_random_bits(*bits);
  }
  auto limits = read_limits(*limits_dict);
  if (!limits) return Err<CallError>{std::move(limits.error())};
  // An id is passed on this path whether given or drawn, which is what makes the deck
  // collaborative and puts it through the size check in build_presentation.
  return build_presentation(byte_view(*data), *limits, id);
}

// The first parameter is unnamed because Python passes null as self to a static method.
// object_entry turns the Outcome of the body into the pointer or null that Python expects; the two
// entries below work the same way.
PyObject* open_entry(PyObject*, PyObject* args, PyObject* kwargs) noexcept {
  return object_entry([&] { return open_body(args, kwargs); });
}
PyObject* open_path_entry(PyObject*, PyObject* args, PyObject* kwargs) noexcept {
  return object_entry([&] { return open_path_body(args, kwargs); });
}
PyObject* open_collaborative_entry(PyObject*, PyObject* args, PyObject* kwargs) noexcept {
  return object_entry([&] { return open_collaborative_body(args, kwargs); });
}

// Static, so that the constructors are called on the class itself. They have to be, as the type
// refuses direct instantiation and there is no instance to start from.
constexpr int kStaticArgs = METH_VARARGS | METH_KEYWORDS | METH_STATIC;

// The 4 extra entries are the three constructors and the closing null entry by which Python finds
// the end. The 51 rows of kMethods thus give 55 entries.
template <size_t... I>
std::array<PyMethodDef, kMethodCount + 4> make_method_table(std::index_sequence<I...>) {
  return {{
      {"open", as_cfunction(open_entry), kStaticArgs, stub_doc::Presentation_open},
      {"open_path", as_cfunction(open_path_entry), kStaticArgs, stub_doc::Presentation_open_path},
      {"open_collaborative", as_cfunction(open_collaborative_entry), kStaticArgs,
       stub_doc::Presentation_open_collaborative},
      stub_method_def<I>()...,
      {nullptr, nullptr, 0, nullptr},
  }};
}

// ---- Properties ----

struct PropertyDecl {
  const char* name;
  const char* doc;
  // Called with the object and a closure pointer, which create_presentation_type leaves null for
  // each property.
  getter get;
  setter set;  // null for a read-only property
};

// In the order of definition; `comment_flavor`, `can_undo` and `can_redo` come after the
// methods they sit between, which the type's dict does not keep apart.
constexpr PropertyDecl kProperties[] = {
    {"client_id", stub_doc::Presentation_client_id, get_client_id, nullptr},
    {"is_collaborative", stub_doc::Presentation_is_collaborative,
     get_is_collaborative, nullptr},
    {"is_edited", stub_doc::Presentation_is_edited, get_is_edited, nullptr},
    {"author", stub_doc::Presentation_author, get_author, set_author},
    {"origin", stub_doc::Presentation_origin, get_origin,
     set_origin},
    {"slide_count", stub_doc::Presentation_slide_count, get_slide_count, nullptr},
    {"slide_ids", stub_doc::Presentation_slide_ids, get_slide_ids, nullptr},
    {"width_emu", stub_doc::Presentation_width_emu, get_width_emu, nullptr},
    {"height_emu", stub_doc::Presentation_height_emu, get_height_emu, nullptr},
    {"layouts", stub_doc::Presentation_layouts, get_layouts, nullptr},
    {"comment_flavor", stub_doc::Presentation_comment_flavor, get_comment_flavor, nullptr},
    {"can_undo", stub_doc::Presentation_can_undo, get_can_undo, nullptr},
    {"can_redo", stub_doc::Presentation_can_redo, get_can_redo, nullptr},
};

// ---- Slots ----

// The sequence form of indexing: the position as an int, through __getitem__.
PyObject* presentation_item(PyObject* self, Py_ssize_t index) noexcept {
  // The type has no iterator slot, so a for loop over a deck comes through here with 0, 1, 2 and
  // so on until the lookup raises IndexError. For a negative index, PySequence_GetItem adds the
  // length before it calls this slot.
  PyObject* key = PyLong_FromSsize_t(index);
  if (!key) return nullptr;
  PyObject* out = presentation_getitem(self, key);
  // The key is dropped whether or not the lookup worked; on failure out is null and the error set
  // by the lookup passes through.
  Py_DECREF(key);
  return out;
}

// Runs when the last reference goes. The state is released first, then a drop on a foreign thread
// is reported, and last the cell is destroyed and the memory freed. The report has to leave the
// error state as it found it.
void presentation_dealloc(PyObject* self) noexcept {
  prepare_thread();
  PresentationObject* p = as_presentation(self);
  bool foreign = false;
  try {
    // The state is freed whichever thread drops the object: it has no thread affinity, and
    // leaving it allocated would leak the whole deck.
    foreign = p->cell.release();
  } catch (...) {
    // Python calls this slot from C code, through which an exception cannot unwind, and the
    // function is noexcept.
    abort_uncaught_panic();
  }
  if (foreign) {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    // The object may die while another exception is on its way up. That one is set aside and put
    // back afterwards, or the report below would replace it and then clear it.
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_SetString(PyExc_RuntimeError, kUnsendableDrop);
    // A deallocator has no way to raise, so the error goes to the unraisable hook. No object is
    // named, since the only one at hand is being destroyed.
    PyErr_WriteUnraisable(nullptr);
    PyErr_Restore(type, value, traceback);
  }
  // Python knows nothing of C++ members, so the cell that new_presentation built in place is
  // destroyed by hand. This comes before the memory is freed, because the cell lies inside it.
  p->cell.~DeckCell();
  free_object_memory(self);
}

}  // namespace

// Owns the state from the call on: if the type or the allocation fails, the state and its deck are
// freed on return. On success the object's cell holds them until presentation_dealloc.
Outcome<PyObject*> new_presentation(std::unique_ptr<PresentationState> state) {
  PyObject* type = class_type(ClassId::Presentation);
  if (!type) return raised();
  // The type's allocator is called directly, because calling the type is disallowed. It gives
  // zeroed memory with one reference.
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type), Py_tp_alloc));
  PyObject* self = alloc(reinterpret_cast<PyTypeObject*>(type), 0);
  if (!self) return raised();
  // The zeroed memory is not a DeckCell until this line. No step that can fail may come between
  // the allocation and here, since dropping the object would run presentation_dealloc on a cell
  // that was not built.
  new (&as_presentation(self)->cell) DeckCell(std::move(state));
  return self;
}

// Both tables are static because the type and its descriptors keep pointers into them after this
// function returns.
PyObject* create_presentation_type() {
  static std::array<PyMethodDef, kMethodCount + 4> methods = make_method_table(std::make_index_sequence<kMethodCount>{});
  static std::array<PyGetSetDef, std::size(kProperties) + 1> getset = [] {
    // Filled with zeros, so the one entry beyond the properties closes the table. The 13
    // properties give 14 entries.
    std::array<PyGetSetDef, std::size(kProperties) + 1> out{};
    for (size_t i = 0; i < std::size(kProperties); ++i) {
      const PropertyDecl& p = kProperties[i];
      // The order differs from PropertyDecl: Python's struct wants the doc after the getter and
      // setter. The last field is the closure.
      out[i] = {p.name, p.get, p.set, p.doc, nullptr};
    }
    return out;
  }();
  // Needed only while the type is made, so a local array is enough. Length and indexing are given
  // in both the mapping and the sequence form; deck[x] takes the mapping form with the key as it
  // is, and both forms of indexing end in presentation_getitem.
  PyType_Slot slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(presentation_dealloc)},
      {Py_tp_repr, reinterpret_cast<void*>(presentation_repr)},
      {Py_tp_doc, const_cast<char*>(stub_doc::Presentation)},
      {Py_tp_methods, methods.data()},
      {Py_tp_getset, getset.data()},
      {Py_mp_length, reinterpret_cast<void*>(presentation_len)},
      {Py_sq_length, reinterpret_cast<void*>(presentation_len)},
      {Py_mp_subscript, reinterpret_cast<void*>(presentation_getitem)},
      {Py_sq_item, reinterpret_cast<void*>(presentation_item)},
      {0, nullptr},
  };
  // Without the base-type flag the class cannot be subclassed, so presentation_dealloc meets only
  // this exact layout. Without the garbage-collection flag, a Python reference kept in the state
  // that led back to the object would form a cycle that is not collected.
  PyType_Spec spec = {"_quorvel_pptx.Presentation", static_cast<int>(sizeof(PresentationObject)), 0,
                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE, slots};
  // Gives a new reference to the type, or null with the error set.
  return PyType_FromSpec(&spec);
}

}  // namespace qp::python
