#include "deck/front/hydrate.h"

#include <algorithm>
#include <random>

#include "crdt/array.h"
#include "crdt/map.h"
#include "deck/deck_try.h"
#include "deck/limits.h"
#include "deck/preset_defaults.h"
#include "deck/store/deck_state.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/store/story.h"
#include "json/limits.h"
#include "json/writer.h"
#include "model/json/package_check.h"
#include "model/json/package_json.h"
#include "model/json/stored_shape_texts.h"
#include "style/slide_theme_context.h"

namespace qp::deck {

namespace {

std::string random_guid() {
  static const char* hex = "0123456789abcdef";
  // One source per thread: setting one up probes the processor, which costs more than the draws.
  thread_local std::random_device rd;
  std::string out;
  out.reserve(36);
  uint32_t bits = 0;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    if (i % 8 == 0) bits = rd();  // eight hexadecimal digits from each 32-bit draw
    out += hex[bits & 15];
    bits >>= 4;
  }
  return out;
}

DeckResult<crdt::Branch*> root(crdt::Doc& doc, const char* name, crdt::TypeRef type) {
  auto r = doc.get_or_create_root(name, type);
  if (!r) return err(deck_doc_error(r.error()));
  return *r;
}

DeckResult<crdt::Branch*> new_map(crdt::Transaction& txn, crdt::Branch* parent, const std::string& key) {
  auto r = crdt::map_set(txn, parent, key, crdt::Input::shared(crdt::TypeRef::Map));
  if (!r) return err(deck_doc_error(r.error()));
  return *r;
}

DeckStatus put_list(crdt::Transaction& txn, crdt::Branch* map, const crdt::KnownKey& key,
                    std::vector<std::string>& ids) {
  crdt::Any::Array items;
  items.reserve(ids.size());
  for (std::string& id : ids) items.push_back(crdt::Any::string(std::move(id)));
  auto r = crdt::map_set_value(txn, map, key, crdt::Any::array(std::move(items)));
  if (!r) return err(deck_doc_error(r.error()));
  return Unit{};
}

// Record members that only opening writes by name.
const crdt::KnownKey kId{"id"}, kHasPresetGeometry{"hasPresetGeometry"}, kGraphicJson{"graphicJson"};

// Entries of a shape record at most: its box and names, its kind's members and its two lists.
constexpr size_t kShapeRecordEntries = 20;

// Refuses shape trees nested deeper than the deck's readers follow (their ids grow with the
// depth, and the readers stop at that depth), before any record is written.
DeckStatus check_shape_nesting(const std::vector<model::ShapeNode>& shapes) {
  std::vector<std::pair<const std::vector<model::ShapeNode>*, size_t>> stack{{&shapes, 1}};
  while (!stack.empty()) {
    auto [list, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxShapeNesting) {
      return err(EditError::with_text(EditError::Kind::Parse, "shape nesting exceeds " +
                                                                  std::to_string(kMaxShapeNesting) + " levels"));
    }
    for (const model::ShapeNode& node : *list) {
      const model::GroupShape* g = node.group();
      if (g && !g->children.empty()) stack.emplace_back(&g->children, depth + 1);
    }
  }
  return Unit{};
}

// The shape records and stories that writing the slides' shapes makes, counted before they are
// written, so that the two maps holding them take their room at once rather than regrow.
void count_records(const std::vector<model::ShapeNode>& shapes, size_t& records, size_t& stories) {
  for (const model::ShapeNode& node : shapes) {
    ++records;
    if (const model::Shape* shape = node.shape()) {
      if (shape->text) ++stories;
    } else if (const model::GraphicFrame* frame = node.graphic_frame()) {
      if (const auto* table = std::get_if<model::Table>(&frame->data.value)) {
        for (const model::TableRow& row : table->rows) stories += row.cells.size();
      }
    } else if (const model::GroupShape* group = node.group()) {
      count_records(group->children, records, stories);
    }
  }
}

// The stored package text as the document's byte buffer. Its media parts lie in an archive that
// never changes and that the package open read through and checked, so making the text again
// gives the same bytes. Should a part fail even so, the rest of its Base64 is filled with a
// character outside the alphabet: the buffer keeps its length, and any reader refuses the text
// rather than take other bytes for the part's.
class StoredTextSource final : public crdt::BinarySource {
 public:
  explicit StoredTextSource(model::StoredPackageText text) : text_(std::move(text)) {}
  uint64_t size() const override { return text_.size(); }
  void each_piece(const std::function<void(std::string_view)>& piece) const override {
    uint64_t sent = 0;
    auto made = text_.each_piece([&](std::string_view p) {
      sent += p.size();
      piece(p);
    });
    if (made) return;
    const std::string fill(static_cast<size_t>(std::min<uint64_t>(text_.size() - sent, 65536)), '!');
    while (sent < text_.size()) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(fill.size(), text_.size() - sent));
      piece(std::string_view(fill).substr(0, n));
      sent += n;
    }
  }
  const model::StoredPackageText& text() const { return text_; }

 private:
  model::StoredPackageText text_;
};

// A shape's fill member. The stored text of a fill without a colour or gradient of its own is
// its type's alone, and most shapes of a deck carry such a fill: the text made for the last one
// is written again while the type stays the same.
DeckStatus put_fill(crdt::Transaction& txn, crdt::Branch* map, const std::optional<model::ShapeFill>& fill) {
  if (!fill || fill->color || fill->gradient) return deck_put_fill_json(txn, map, fill);
  thread_local std::optional<std::pair<model::NamedKind<model::FillType>, std::string>> last;
  if (!last || !(last->first == fill->type)) {
    auto text = model::fill_stored_json(*fill);
    if (!text) return err(EditError::json_boundary(text.error().message));
    last.emplace(fill->type, std::move(*text));
  }
  return deck_put_string(txn, map, members::kFillJson, last->second);
}

// A shape's adjust values member: its preset's defaults with its own values over them. Most shapes
// of a deck name none of their own, and their text is their preset's alone: the text made for the
// last such preset is written again while the preset stays the same.
DeckStatus put_adjust_values(crdt::Transaction& txn, crdt::Branch* map, const model::Shape& shape) {
  const std::string_view preset = shape.geometry.text();
  if (!shape.adjustValues.empty()) {
    return deck_put_string(txn, map, members::kAdjustValuesJson,
                           adjust_values_to_json(adjust_values_with_defaults(preset, shape.adjustValues)));
  }
  thread_local std::optional<std::pair<std::string, std::string>> last;
  if (!last || last->first != preset) {
    last.emplace(std::string(preset), adjust_values_to_json(adjust_values_with_defaults(preset, {})));
  }
  return deck_put_string(txn, map, members::kAdjustValuesJson, last->second);
}

// Keeps the source of a story written from `body` (without figures where the body was not read
// from XML, or held no paragraph).
void keep_story_source(StorySources* sources, const std::string& story_id, const model::TextBody& body) {
  if (!sources) return;
  sources->insert_or_assign(story_id, story_source_of(sources->shared_figures(body.writeFigures.paragraphs)));
}

}  // namespace

DeckResult<std::shared_ptr<crdt::Doc>> deck_new_document(uint64_t client_id, uint64_t max_pending_structs) {
  crdt::DocOptions options;
  options.guid = random_guid();
  options.max_pending_structs = max_pending_structs;
  // A peer's update is adopted exactly as sent: a clean-up of the deck's own after it would make
  // replicas that received the same updates show different formatting.
  options.clean_formatting_after_remote = false;
  auto doc = crdt::Doc::create(client_id, std::move(options));
  if (!doc) return err(EditError::invalid_client_id(client_id));
  return std::shared_ptr<crdt::Doc>(std::move(*doc));
}

DeckResult<std::string> deck_write_shape_record(crdt::Transaction& txn, crdt::Branch* shapes, crdt::Branch* stories,
                                                const std::string& slide_id, const std::string& position,
                                                const model::ShapeNode& node, const model::Theme* theme,
                                                StorySources* sources) {
  std::string id = shape_id_for(slide_id, position);
  QP_DECK_TRY(rec, new_map(txn, shapes, id));
  crdt::Branch* map = *rec;
  crdt::map_reserve(map, kShapeRecordEntries);
  const model::ShapeCommon& common = node.common();
  const model::ShapeTransform& t = common.transform;
#define PUT(expr) \
  do { QP_DECK_TRY(put_status_, expr); } while (0)
  PUT(deck_put_string(txn, map, kId, id));
  PUT(deck_put_number(txn, map, members::kSourceId, common.id));
  PUT(deck_put_string(txn, map, members::kName, common.name));
  PUT(deck_put_number(txn, map, members::kX, static_cast<double>(t.x)));
  PUT(deck_put_number(txn, map, members::kY, static_cast<double>(t.y)));
  PUT(deck_put_number(txn, map, members::kWidth, static_cast<double>(t.width)));
  PUT(deck_put_number(txn, map, members::kHeight, static_cast<double>(t.height)));
  PUT(deck_put_number(txn, map, members::kRotationDeg, t.rotationDeg));
  PUT(deck_put_bool(txn, map, members::kFlipH, t.flipH));
  PUT(deck_put_bool(txn, map, members::kFlipV, t.flipV));
  if (common.hidden) PUT(deck_put_bool(txn, map, members::kHidden, true));
  if (common.placeholder) PUT(deck_put_string(txn, map, members::kPlaceholderJson, model::placeholder_stored_json(*common.placeholder)));
  std::vector<std::string> story_ids;
  std::vector<std::string> child_ids;
  if (const model::Shape* shape = node.shape()) {
    PUT(deck_put_string(txn, map, members::kKind, "shape"));
    PUT(deck_put_string(txn, map, members::kGeometry, shape->geometry.text()));
    if (!shape->hasPresetGeometry) PUT(deck_put_bool(txn, map, kHasPresetGeometry, false));
    PUT(put_adjust_values(txn, map, *shape));
    PUT(put_fill(txn, map, shape->fill));
    PUT(deck_put_outline_json(txn, map, shape->outline));
    if (shape->text) {
      std::string story_id = shape_story_id(id);
      PUT(story_write_text_body(txn, stories, story_id, shape->text->paragraphs, theme));
      keep_story_source(sources, story_id, *shape->text);
      story_ids.push_back(std::move(story_id));
    }
  } else if (const model::Picture* pic = node.picture()) {
    PUT(deck_put_string(txn, map, members::kKind, "picture"));
    PUT(deck_put_string(txn, map, members::kGeometry, "rect"));
    PUT(put_fill(txn, map, pic->fill));
    PUT(deck_put_outline_json(txn, map, pic->outline));
    if (!pic->effects.empty()) PUT(deck_put_blip_effects_json(txn, map, pic->effects));
    if (pic->mediaPartPath) PUT(deck_put_string(txn, map, members::kMediaPartPath, *pic->mediaPartPath));
  } else if (const model::GraphicFrame* frame = node.graphic_frame()) {
    PUT(deck_put_string(txn, map, members::kKind, "graphicFrame"));
    PUT(deck_put_string(txn, map, members::kGeometry, "rect"));
    auto text = model::graphic_stored_json(frame->data);
    if (!text) return err(EditError::json_boundary(text.error().message));
    PUT(deck_put_string(txn, map, kGraphicJson, std::move(*text)));
    if (const auto* table = std::get_if<model::Table>(&frame->data.value)) {
      for (size_t r = 0; r < table->rows.size(); ++r) {
        for (size_t c = 0; c < table->rows[r].cells.size(); ++c) {
          std::string story_id = table_cell_story_id(id, r, c);
          PUT(story_write_text_body(txn, stories, story_id, table->rows[r].cells[c].text.paragraphs, theme));
          keep_story_source(sources, story_id, table->rows[r].cells[c].text);
          story_ids.push_back(std::move(story_id));
        }
      }
    }
  } else if (const model::GroupShape* group = node.group()) {
    PUT(deck_put_string(txn, map, members::kKind, "group"));
    PUT(deck_put_string(txn, map, members::kGeometry, model::ShapeGeometry::name(model::GeometryKind::Group)));
    for (size_t m = 0; m < group->children.size(); ++m) {
      QP_DECK_TRY(child, deck_write_shape_record(txn, shapes, stories, slide_id, child_position_text(position, m),
                                                 group->children[m], theme, sources));
      child_ids.push_back(std::move(*child));
    }
  }
  PUT(put_list(txn, map, members::kTextStories, story_ids));
  PUT(put_list(txn, map, members::kChildren, child_ids));
#undef PUT
  return id;
}

DeckStatus deck_hydrate_package(crdt::Doc& doc, const model::PptxPackage& package, const std::string& fingerprint,
                                StorySources* sources) {
  // Every slide takes the slide reference at its own position.
  if (package.presentation.slides.size() < package.slides.size()) {
    return err(EditError::invalid_deck_state("the presentation lists fewer slide references than the package has slides"));
  }
  for (const model::Slide& slide : package.slides) {
    QP_DECK_TRY(nesting, check_shape_nesting(slide.shapes));
  }
  // The text stays in the document for the deck's life. The document holds it as the text
  // around the media parts' Base64 and the parts, which a package opened from an archive leaves
  // there: the Base64 is made only when the text is read or sent, so the deck holds its media
  // once, in the source archive.
  json::WrittenTextAudit audit;
  auto written = model::package_stored_text(package, &audit);
  if (!written) return err(EditError::json_boundary(written.error().message));
  auto package_text = std::make_shared<const StoredTextSource>(std::move(*written));
  // The stored data must read back as a package. The writer and reader of every record are one
  // declaration, and what the writer writes the reader takes back as it was (the corpus and
  // package tests and the package fuzz targets hold the two to that); what can still part them
  // depends on the values, and the writer notes it as it goes: nesting beyond the reader's
  // limit, a non-finite float written as null, a string that is not UTF-8. Only then is the
  // text read back here, before the document grows and without keeping a second copy of the
  // slides' shapes, to refuse the deck with the reader's own error.
  if (!audit.reads_back(json::kNestingLimit)) {
    auto whole = package_text->text().text();
    if (!whole && whole.error().kind == json::JsonWriteError::Kind::Unreadable) {
      // A damaged media part is the package's, as the archive reader would have refused it.
      return err(EditError::with_text(EditError::Kind::Parse, whole.error().message));
    }
    if (!whole) return err(EditError::json_boundary(whole.error().message));
    // What stops the read-back is the file's content, so the file is refused as unreadable.
    auto checked = model::package_check_stored_json(*whole);
    if (!checked) {
      const json::JsonError& e = checked.error();
      std::string why = e.code == json::JsonErrorCode::RecursionLimitExceeded
                            ? "shapes are nested too deeply: groups can be nested about 60 levels deep (" + e.text() + ")"
                            : "the package's content cannot be held as a deck: " + e.text();
      return err(EditError::with_text(EditError::Kind::Parse, std::move(why)));
    }
  }

  QP_DECK_TRY(txn, deck_begin_txn(doc, kOriginBootstrap));
  QP_DECK_TRY(meta, root(doc, kRootMeta, crdt::TypeRef::Map));
  QP_DECK_TRY(a, deck_put_number(*txn, *meta, "schemaVersion", kSchemaVersion));
  QP_DECK_TRY(b, deck_put_string(*txn, *meta, "fingerprint", fingerprint));
  QP_DECK_TRY(c, deck_put_number(*txn, *meta, "widthEmu", static_cast<double>(package.presentation.widthEmu)));
  QP_DECK_TRY(d, deck_put_number(*txn, *meta, "heightEmu", static_cast<double>(package.presentation.heightEmu)));
  {
    auto r = crdt::map_set(*txn, *meta, "packageJson", crdt::Input::binary(std::move(package_text)));
    if (!r) return err(deck_doc_error(r.error()));
  }
  bool modern = package.commentFlavor == model::CommentFlavor::Modern;
  QP_DECK_TRY(e, deck_put_string(*txn, *meta, "commentFlavor", modern ? "modern" : "legacy"));

  QP_DECK_TRY(order, root(doc, kRootSlideOrder, crdt::TypeRef::Array));
  QP_DECK_TRY(slides, root(doc, kRootSlides, crdt::TypeRef::Map));
  QP_DECK_TRY(shapes, root(doc, kRootShapes, crdt::TypeRef::Map));
  QP_DECK_TRY(stories, root(doc, kRootStories, crdt::TypeRef::Map));
  {
    size_t records = 0, story_count = 0;
    for (const model::Slide& slide : package.slides) count_records(slide.shapes, records, story_count);
    crdt::map_reserve(*shapes, records);
    crdt::map_reserve(*stories, story_count);
    if (sources) sources->reserve(story_count);
    // Each record and story is a key of its own.
    doc.keys().reserve(records + story_count);
  }
  std::map<std::string, std::string, std::less<>> slide_by_part;
  // The orders are built by appends, each placed right of the one before without a seek.
  crdt::Item* last_slide = nullptr;
  for (size_t i = 0; i < package.slides.size(); ++i) {
    const model::Slide& slide = package.slides[i];
    // Slides with one part path were read from one part, so any of them gives the same context.
    model::Theme theme = style::pptx_package_slide_theme_context_of(package, &slide, std::nullopt);
    std::string slide_id = slide_id_for(i, package.presentation.slides[i].id);
    QP_DECK_TRY(f, deck_append_string(*txn, *order, slide_id, &last_slide));
    QP_DECK_TRY(rec, new_map(*txn, *slides, slide_id));
    QP_DECK_TRY(g, deck_put_string(*txn, *rec, "id", slide_id));
    QP_DECK_TRY(h, deck_put_string(*txn, *rec, "sourcePartPath", slide.partPath));
    if (slide.layoutPartPath) {
      QP_DECK_TRY(l, deck_put_string(*txn, *rec, "layoutPartPath", *slide.layoutPartPath));
    }
    if (slide.name) {
      QP_DECK_TRY(n, deck_put_string(*txn, *rec, "name", *slide.name));
    }
    if (!slide.notes.empty()) {
      QP_DECK_TRY(n, deck_put_string(*txn, *rec, "notes", slide.notes));
    }
    auto shape_order = crdt::map_set(*txn, *rec, "shapes", crdt::Input::shared(crdt::TypeRef::Array));
    if (!shape_order) return err(deck_doc_error(shape_order.error()));
    crdt::Item* last_shape = nullptr;
    for (size_t j = 0; j < slide.shapes.size(); ++j) {
      QP_DECK_TRY(id, deck_write_shape_record(*txn, *shapes, *stories, slide_id, std::to_string(j), slide.shapes[j], &theme,
                                              sources));
      QP_DECK_TRY(k, deck_append_string(*txn, *shape_order, *id, &last_shape));
    }
    slide_by_part.insert_or_assign(slide.partPath, slide_id);
  }

  QP_DECK_TRY(comments, root(doc, kRootComments, crdt::TypeRef::Map));
  for (size_t k = 0; k < package.comments.size(); ++k) {
    const model::Comment& c = package.comments[k];
    auto slide = slide_by_part.find(c.slidePartPath);
    if (slide == slide_by_part.end()) continue;
    const model::CommentAuthor* author = nullptr;
    for (const model::CommentAuthor& a : package.commentAuthors) {
      if (a.id == c.authorId) {
        author = &a;
        break;
      }
    }
    std::string id = comment_id_for(k, c.id);
    QP_DECK_TRY(rec, new_map(*txn, *comments, id));
    QP_DECK_TRY(p1, deck_put_string(*txn, *rec, "id", id));
    QP_DECK_TRY(p2, deck_put_string(*txn, *rec, "slideId", slide->second));
    QP_DECK_TRY(p3, deck_put_string(*txn, *rec, "author", author ? author->name : ""));
    QP_DECK_TRY(p4, deck_put_string(*txn, *rec, "initials", author ? author->initials : ""));
    QP_DECK_TRY(p5, deck_put_string(*txn, *rec, "text", c.text));
    if (c.created) {
      QP_DECK_TRY(p6, deck_put_string(*txn, *rec, "created", *c.created));
    }
    QP_DECK_TRY(p7, deck_put_number(*txn, *rec, "x", static_cast<double>(c.xEmu)));
    QP_DECK_TRY(p8, deck_put_number(*txn, *rec, "y", static_cast<double>(c.yEmu)));
    if (c.parentId) {
      for (size_t p = 0; p < package.comments.size(); ++p) {
        if (package.comments[p].id == *c.parentId) {
          QP_DECK_TRY(p9, deck_put_string(*txn, *rec, "parentId", comment_id_for(p, *c.parentId)));
          break;
        }
      }
    }
    QP_DECK_TRY(p10, deck_put_bool(*txn, *rec, "resolved", c.status == "resolved"));
  }
  // Committed here, so that a commit that cannot be made fails the opening.
  txn->commit();
  return Unit{};
}

}  // namespace qp::deck
