#include "deck/front/open.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>

#include "base/sha256.h"
#include "crdt/array.h"
#include "crdt/map.h"
#include "crdt/update_encoder.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/limits.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/store/package_rebuild.h"
#include "deck/preset_defaults.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/read_cache.h"
#include "deck/store/slide_reads.h"
#include "deck/store/source_shapes.h"
#include "deck/store/story.h"
#include "deck/door/updates.h"
#include "json/limits.h"
#include "json/writer.h"
#include "model/json/package_check.h"
#include "model/json/package_json.h"
#include "model/json/stored_shape_texts.h"
#include "opc/package_reader.h"
#include "parse/package/package_open_with_charts.h"
#include "style/slide_theme_context.h"

namespace qp::deck {

namespace {

std::atomic<uint64_t> g_openings{0};

uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Fixed for every opening, so that seeds differ only through their inputs.
constexpr uint64_t kSeedConstant = 0x51a7e5d3c0ffee17ULL;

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
  auto r = crdt::map_set(txn, map, key, crdt::Input::value(crdt::Any::array(std::move(items))));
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

// Keeps the source of a story written from `body` (without figures where the body was not read
// from XML, or held no paragraph).
void keep_story_source(StorySources* sources, const std::string& story_id, const model::TextBody& body) {
  if (!sources) return;
  StorySource source;
  source.figures = body.writeFigures.paragraphs;
  if (source.figures) {
    for (const model::ParagraphWriteFigure& f : *source.figures) {
      source.run_events = std::max(source.run_events, f.runEvents);
      source.run_text_bytes = std::max(source.run_text_bytes, f.runTextBytes);
      source.runs = std::max(source.runs, f.runs);
      source.run_bytes = std::max(source.run_bytes, f.runBytes);
    }
  }
  sources->insert_or_assign(story_id, std::move(source));
}

}  // namespace

uint64_t deck_opening_seed(uint64_t client_id) {
  uint64_t n = g_openings.fetch_add(1);
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  uint64_t t = ns > 0 ? static_cast<uint64_t>(ns) : 0;
  uint64_t c = (client_id << 32) | (client_id >> 32);
  return mix(mix(t) ^ mix(n ^ c) ^ kSeedConstant);
}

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
    PUT(deck_put_string(txn, map, members::kGeometry, std::string(shape->geometry.text())));
    if (!shape->hasPresetGeometry) PUT(deck_put_bool(txn, map, kHasPresetGeometry, false));
    PUT(deck_put_string(
        txn, map, members::kAdjustValuesJson,
        adjust_values_to_json(adjust_values_with_defaults(shape->geometry.text(), shape->adjustValues))));
    PUT(deck_put_fill_json(txn, map, shape->fill));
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
    PUT(deck_put_fill_json(txn, map, pic->fill));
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
    PUT(deck_put_string(txn, map, members::kGeometry, std::string(model::ShapeGeometry::name(model::GeometryKind::Group))));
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
  std::map<std::string, std::string, std::less<>> slide_by_part;
  for (size_t i = 0; i < package.slides.size(); ++i) {
    const model::Slide& slide = package.slides[i];
    // Slides with one part path were read from one part, so any of them gives the same context.
    model::Theme theme = style::pptx_package_slide_theme_context_of(package, &slide, std::nullopt);
    std::string slide_id = slide_id_for(i, package.presentation.slides[i].id);
    QP_DECK_TRY(f, deck_append_string(*txn, *order, slide_id));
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
    for (size_t j = 0; j < slide.shapes.size(); ++j) {
      QP_DECK_TRY(id, deck_write_shape_record(*txn, *shapes, *stories, slide_id, std::to_string(j), slide.shapes[j], &theme,
                                              sources));
      QP_DECK_TRY(k, deck_append_string(*txn, *shape_order, *id));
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

namespace {

// `deck_open_from_package`, told whether the package's parts are exactly as the archive reader
// gave them from its source bytes.
DeckResult<std::unique_ptr<DeckState>> open_package(model::PptxPackage package, std::string fingerprint,
                                                    uint64_t client_id, const xml::ParseLimits& limits,
                                                    opc::ReleasedParts parts,
                                                    std::function<uint64_t()> wall_clock = wall_clock_millis) {
  if (client_id < 1 || client_id > kMaxClientId) return err(EditError::invalid_client_id(client_id));
  // The deck keeps the package for its life; the parts' content stays compressed in the source
  // bytes (which the package keeps anyway) and is inflated again when a save or export reads it.
  // Released first, so that the document is built without the inflated parts beside it.
  opc::opc_release_part_bytes(package.sourceParts, package.sourceBytes.view(), parts);
  // The opening content is written under the opening client of the fingerprint, so that every
  // peer opening the same bytes holds the same structs and no deck opened from other bytes does;
  // the document then writes under the deck's own client, holding exactly what replaying the
  // opening client's update into a fresh document would give.
  QP_DECK_TRY(doc, deck_new_document(deck_opening_client_id(fingerprint)));
  StorySources sources;
  QP_DECK_TRY(hydrated, deck_hydrate_package(**doc, package, fingerprint, &sources));
  if (auto switched = (*doc)->set_client_id(client_id); !switched) return err(deck_doc_error(switched.error()));
  // The working document must make a deck on its own, from its stored package data: the data
  // reads back as a package equal to `package` in every member it carries (see the hydrate
  // writer), and the document's snapshot against the package passes every check.
  std::optional<WriteCounts> opening_counts;
  const uint64_t prefix_bytes = package.openingCounts.prefixBytes;
  if (package.openingCounts.counted) {
    const model::PptxPackage::OpeningCounts& c = package.openingCounts;
    // A change makes the save write parts anew whole, as the serializer writes their trees: the
    // deck's counts hold what that adds from the start, so that they are never short of a save's.
    opening_counts = WriteCounts{c.paragraphs, c.runs,   c.xmlEvents + c.rewrittenEvents, c.xmlTextBytes + c.rewrittenTextBytes,
                                 c.shapes,     c.relationships, c.comments, c.xmlBytes + c.rewrittenBytes};
  }
  auto source = std::make_shared<model::PptxPackage>(std::move(package));
  // The document is built: the slides' trees of a package of very large slides are let go before
  // the check reads the document (which does not consult them), to be read again from the
  // package bytes by the first change, save, export or render. Only a package read from its bytes
  // here can read them again as they were.
  std::shared_ptr<ReleasedSlideShapes> released;
  if (parts == opc::ReleasedParts::AsRead) released = deck_release_slide_shapes(*source, limits);
  SlideContexts contexts;
  CheckedSlides checked;
  checked.maxBytes = kSlideBytesKeptAtOpening;
  QP_DECK_TRY(listed, package_check_meta(**doc, *source, &contexts, &checked));
  uint64_t seed = deck_opening_seed(client_id);
  QP_DECK_TRY(deck, DeckState::build(std::move(*doc), client_id, 0, std::move(source), seed, std::move(wall_clock)));
  (*deck)->released_shapes = std::move(released);
  (*deck)->parse_limits = limits;
  (*deck)->write_counts.total = opening_counts;
  (*deck)->write_counts.sources = std::move(sources);
  (*deck)->write_counts.prefix_bytes = prefix_bytes;
  (*deck)->write_counts.cache = (*deck)->read_cache.get();
  deck_count_comments(**deck);
  (*deck)->opened_unchanged_at = (*deck)->changes();
  // The check read the slide order, found each slide's theme, layout and master, and read every
  // slide; the deck keeps all of it (the slides up to a memory budget), so that the first read,
  // edit batch, proposal or peer update after opening does not read them again.
  (*deck)->read_cache->keep_listed(std::make_shared<const std::vector<std::string>>(std::move(*listed)));
  (*deck)->read_cache->keep_contexts(std::move(contexts));
  deck_keep_read_slides(**deck, std::move(checked.slides));
  (*deck)->read_cache->mark_opening_reads();
  return std::move(*deck);
}

}  // namespace

DeckResult<std::unique_ptr<DeckState>> deck_open_from_package(model::PptxPackage package, std::string fingerprint,
                                                              uint64_t client_id, const xml::ParseLimits& limits,
                                                              std::function<uint64_t()> wall_clock) {
  // A package made otherwise than by reading its bytes here holds no counts of opening: a
  // package with source bytes has them read there, under the same limits, so that edits are held
  // to them as on every other road. (A package without source parts has no save to hold.)
  if (!package.openingCounts.counted && !package.sourceParts.empty() && !package.sourceBytes.view().empty()) {
    auto read = parse::pptx_package_open(package.sourceBytes, limits);
    if (!read) return err(EditError::with_text(EditError::Kind::Parse, read.error().message()));
    package.openingCounts = read->openingCounts;
  }
  return open_package(std::move(package), std::move(fingerprint), client_id, limits, opc::ReleasedParts::Checked,
                      std::move(wall_clock));
}

namespace {

OpenResult<std::unique_ptr<DeckState>> open_parsed(Result<model::PptxPackage, PptxParseError> package,
                                                   std::span<const uint8_t> bytes, const xml::ParseLimits& limits,
                                                   uint64_t client_id, DeckPeers peers) {
  if (!package) return err(OpenFailure{std::move(package.error())});
  // Only a deck with peers needs its bytes' fingerprint (hashing them costs more than reading
  // their media through).
  std::string fingerprint = peers == DeckPeers::Exchanged ? sha256_hex(bytes) : std::string();
  // The package is fresh from the archive reader: its parts are as read, their CRC-32 checked.
  auto deck = open_package(std::move(*package), std::move(fingerprint), client_id, limits, opc::ReleasedParts::AsRead);
  // A media part that its first read refuses is the package's container error.
  if (!deck && deck.error().kind == EditError::Kind::Parse) {
    return err(OpenFailure{PptxParseError::container(std::move(deck.error().text))});
  }
  if (!deck) return err(OpenFailure{std::move(deck.error())});
  return std::move(*deck);
}

}  // namespace

OpenResult<std::unique_ptr<DeckState>> deck_open_from_bytes(std::span<const uint8_t> bytes,
                                                            const xml::ParseLimits& limits, uint64_t client_id,
                                                            DeckPeers peers) {
  return open_parsed(parse::pptx_package_open(bytes, limits), bytes, limits, client_id, peers);
}

OpenResult<std::unique_ptr<DeckState>> deck_open_from_shared_bytes(model::SharedBytes bytes,
                                                                   const xml::ParseLimits& limits, uint64_t client_id,
                                                                   DeckPeers peers) {
  auto package = parse::pptx_package_open(bytes, limits);
  return open_parsed(std::move(package), bytes.view(), limits, client_id, peers);
}

}  // namespace qp::deck
