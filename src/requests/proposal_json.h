// The JSON of proposals and of deck snapshots, each record declared once for the JSON layer.
//
// Proposal edits are tagged by "type", which may stand anywhere among an edit's members; an edit
// also reads as an array of the tag and its fields by position. Edits, requests and changes are
// closed records: an unknown member is refused. In the positional form every field is required
// (null for an absent optional one) except the last one of a replaceText edit, its style.
//
// Snapshots are only written: a deck, its slides, shapes and comments, with members left out
// where the snapshot format says so ("hidden" only when true, "inherited" and "pendingMedia" only
// when present, "blipEffects" only when not empty, a slide's "notes" only when not empty, the
// deck's "commentFlavor" only for modern comments and "comments" only when there are any).
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/enums.h"
#include "json/record.h"
#include "model/json/comment_json.h"
#include "model/json/shape_json.h"
#include "requests/proposal.h"
#include "requests/request_json.h"

namespace qp::json {

// The field list is expanded inside the struct, after R is declared, which is why the uses below
// can write &R::member for their own edit type. The Name literal joins the one before it, giving
// for instance "variant ProposalEdit::ReplaceText". The closing semicolon comes from each use.
#define QP_PROPOSAL_EDIT(Type, Name, ...)                                \
  template <>                                                            \
  struct Record<requests::Type> {                                        \
    using R = requests::Type;                                            \
    static constexpr std::string_view name = "variant ProposalEdit::" Name; \
    static constexpr bool deny_unknown = true;                           \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__);         \
  }

// The order of the fields is also their order in the positional form, so moving one changes what
// stored arrays mean. As style is defaulted and last, an array may stop before it: the tag,
// storyId, start, end, text.
QP_PROPOSAL_EDIT(ReplaceTextEdit, "ReplaceText", field("storyId", &R::storyId), field("start", &R::start),
                 field("end", &R::end), field("text", &R::text), defaulted("style", &R::style));
QP_PROPOSAL_EDIT(FormatTextEdit, "FormatText", field("storyId", &R::storyId), field("start", &R::start),
                 field("end", &R::end), field("patch", &R::patch));
// Like the two text edits above, this one names a story but no slide or shape.
// proposal_edit_target tells such edits by their storyId member and searches the slides for the
// shape that holds the story.
QP_PROPOSAL_EDIT(SetParagraphAlignmentEdit, "SetParagraphAlignment", field("storyId", &R::storyId),
                 field("start", &R::start), field("end", &R::end), field("alignment", &R::alignment));
// From here on the edits name their slide themselves, so their target is read straight from the
// ids, and whether those ids exist is checked later by proposal_edits_resolve.
QP_PROPOSAL_EDIT(SetShapeRectEdit, "SetShapeRect", field("slideId", &R::slideId), field("shapeId", &R::shapeId),
                 field("rect", &R::rect));
QP_PROPOSAL_EDIT(SetShapeFillEdit, "SetShapeFill", field("slideId", &R::slideId), field("shapeId", &R::shapeId),
                 field("color", &R::color));
QP_PROPOSAL_EDIT(SetShapeStrokeEdit, "SetShapeStroke", field("slideId", &R::slideId),
                 field("shapeId", &R::shapeId), field("stroke", &R::stroke));
QP_PROPOSAL_EDIT(SetShapeAdjustEdit, "SetShapeAdjust", field("slideId", &R::slideId),
                 field("shapeId", &R::shapeId), field("adjustments", &R::adjustments));
// The one edit with a slideId and no shapeId. Its target is the slide's notes, kept as a key whose
// shape id is absent.
QP_PROPOSAL_EDIT(SetSlideNotesEdit, "SetSlideNotes", field("slideId", &R::slideId), field("text", &R::text));

#undef QP_PROPOSAL_EDIT

// With internal tagging the tag sits beside the edit's own members, as in
// {"type":"setSlideNotes","slideId":"s1","text":"Hi"}.
template <>
struct TaggedEnum<requests::ProposalEdit> {
  static constexpr std::string_view name = "ProposalEdit";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "type";
  // Nothing here ties a name to its edit type except its place, so the order has to follow the
  // alternatives of the variant in ProposalEdit. A new edit needs a name here as well as a Record
  // above, and the array size raised with it.
  static constexpr std::array<std::string_view, 8> names = {
      "replaceText",   "formatText",     "setParagraphAlignment", "setShapeRect",
      "setShapeFill",  "setShapeStroke", "setShapeAdjust",        "setSlideNotes"};
  // ProposalEdit is a struct around the variant, so the JSON layer is pointed at the member that
  // holds the alternative.
  static constexpr auto value = &requests::ProposalEdit::value;
};

template <>
struct Record<requests::ProposalRequest> {
  using R = requests::ProposalRequest;
  static constexpr std::string_view name = "ProposalRequest";
  // Members that belong to a filed proposal, such as "id", "changes" or "staleTargets", are
  // therefore refused in a request instead of being silently dropped.
  static constexpr bool deny_unknown = true;
  static constexpr auto fields =
      std::make_tuple(field("agentId", &R::agentId), field("note", &R::note), field("edits", &R::edits));
};

template <>
struct Record<requests::ProposalChange> {
  using R = requests::ProposalChange;
  static constexpr std::string_view name = "ProposalChange";
  static constexpr bool deny_unknown = true;
  // The shape id and both shape records are absent for a change of slide notes, where only oldText
  // and newText carry the difference. None of these fields has an omit rule, so the members are
  // still written.
  static constexpr auto fields =
      std::make_tuple(field("slideId", &R::slideId), field("shapeId", &R::shapeId), field("before", &R::before),
                      field("after", &R::after), field("oldText", &R::oldText), field("newText", &R::newText));
};

template <>
struct Record<requests::Proposal> {
  using R = requests::Proposal;
  static constexpr std::string_view name = "Proposal";
  static constexpr bool deny_unknown = true;
  // The staleTargets written for a list are worked out on copies of the pending proposals against
  // the deck as it stands, so they can differ from those in the stored record.
  static constexpr auto fields =
      std::make_tuple(field("id", &R::id), field("agentId", &R::agentId), field("note", &R::note),
                      field("edits", &R::edits), field("changes", &R::changes),
                      field("staleTargets", &R::staleTargets));
};

// ---- Snapshots (written only) ----

template <>
struct UnitEnum<deck::ShapeKind> {
  static constexpr std::string_view name = "ShapeKind";
  // Names go by position, so they have to stay in the order of the ShapeKind enumerators.
  static constexpr std::array<std::string_view, 4> names = {"shape", "picture", "graphicFrame", "group"};
};

template <>
struct Record<deck::InheritedTransform> {
  using R = deck::InheritedTransform;
  static constexpr std::string_view name = "InheritedTransform";
  // This record and the snapshot records below set no deny_unknown, since that rule concerns
  // reading and they are only written.
  static constexpr auto fields =
      std::make_tuple(field("x", &R::x), field("y", &R::y), field("width", &R::width), field("height", &R::height),
                      field("rotationDeg", &R::rotationDeg), field("flipH", &R::flipH), field("flipV", &R::flipV));
};

template <>
struct Record<deck::PendingMedia> {
  using R = deck::PendingMedia;
  static constexpr std::string_view name = "PendingMedia";
  static constexpr auto fields = std::make_tuple(field("contentType", &R::contentType), field("base64", &R::base64));
};


template <>
struct Record<deck::ShapeSnapshot> {
  using R = deck::ShapeSnapshot;
  static constexpr std::string_view name = "ShapeSnapshot";
  // The tuple order is the order of the members in the output. Optional members without a write
  // rule are not left out, so a consumer can count on finding them; only the four with a rule may
  // be missing. Children are shapes too and go through this same record, so a group is written
  // with its whole tree.
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("sourceId", &R::sourceId), field("kind", &R::kind), field("name", &R::name),
      field("x", &R::x), field("y", &R::y), field("width", &R::width), field("height", &R::height),
      field("rotationDeg", &R::rotationDeg), field("flipH", &R::flipH), field("flipV", &R::flipV),
      field("inherited", &R::inherited, Write::OmitWhenAbsent), defaulted("hidden", &R::hidden, Write::OnlyWhenTrue),
      field("geometry", &R::geometry), field("adjustValues", &R::adjustValues),
      field("placeholder", &R::placeholder), field("fill", &R::fill),
      field("resolvedFillColor", &R::resolvedFillColor), field("outline", &R::outline),
      field("resolvedOutlineColor", &R::resolvedOutlineColor), field("mediaPartPath", &R::mediaPartPath),
      field("pendingMedia", &R::pendingMedia, Write::OmitWhenAbsent),
      defaulted("blipEffects", &R::blipEffects, Write::OmitWhenEmpty), field("graphic", &R::graphic),
      field("textStories", &R::textStories), field("children", &R::children));
};

// The same record writes a slide on its own and inside a deck. That is what lets a preview put
// separately written slide texts into the deck's frame and get the text a whole deck would give.
template <>
struct Record<deck::SlideSnapshot> {
  using R = deck::SlideSnapshot;
  static constexpr std::string_view name = "SlideSnapshot";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("sourcePartPath", &R::sourcePartPath), field("layoutPartPath", &R::layoutPartPath),
      field("name", &R::name), defaulted("notes", &R::notes, Write::OmitWhenEmpty), field("shapes", &R::shapes));
};

// Comments hang on the deck and point to their slide by slideId. They are thus part of the frame
// text, and a changed comment alters the frame but no slide's text.
template <>
struct Record<deck::CommentSnapshot> {
  using R = deck::CommentSnapshot;
  static constexpr std::string_view name = "CommentSnapshot";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("slideId", &R::slideId), field("author", &R::author),
      field("initials", &R::initials), field("text", &R::text), field("created", &R::created),
      field("xEmu", &R::xEmu), field("yEmu", &R::yEmu), field("parentId", &R::parentId),
      field("resolved", &R::resolved));
};

template <>
struct Record<deck::DeckSnapshot> {
  using R = deck::DeckSnapshot;
  static constexpr std::string_view name = "DeckSnapshot";
  // The slide list has to stay ahead of the comments and of any other member that could hold a
  // "slides" list, because deck_frame_view cuts at the first empty one it finds. What follows the
  // slides lands in the frame's tail, which is just ]} when the comment flavor is the default and
  // there are no comments.
  static constexpr auto fields = std::make_tuple(
      field("widthEmu", &R::widthEmu), field("heightEmu", &R::heightEmu), field("slides", &R::slides),
      defaulted("commentFlavor", &R::commentFlavor, Write::OmitWhenDefault),
      defaulted("comments", &R::comments, Write::OmitWhenEmpty));
};

}  // namespace qp::json
