#include "deck/store/text_fields.h"

#include <algorithm>

#include "base/number_readers.h"
#include "base/text_diff.h"
#include "base/utf.h"
#include "deck/store/deck_reads.h"
#include "deck/store/deck_state.h"
#include "deck/ids.h"
#include "deck/store/map_access.h"
#include "deck/store/opening_place.h"
#include "deck/store/story.h"

namespace qp::deck {

namespace {

// Whether `s` is `head` followed by `tail`.
bool starts_with_joined(std::string_view s, std::string_view head, std::string_view tail) {
  return s.size() >= head.size() + tail.size() && s.substr(0, head.size()) == head &&
         s.substr(head.size(), tail.size()) == tail;
}

// The source slide of part `part_path`. Opening writes a slide's position among the package's
// slides first in its id ("slide:{position}:..."), so the slide there is looked at before the
// others are searched (part names are unique in a package).
const model::Slide* source_slide_named(const std::vector<model::Slide>& source_slides, std::string_view slide_id,
                                       const std::string& part_path) {
  constexpr std::string_view kSlide = "slide:";
  if (slide_id.starts_with(kSlide)) {
    slide_id.remove_prefix(kSlide.size());
    const auto at = parse_u64(slide_id.substr(0, slide_id.find(':')));
    if (at && *at < source_slides.size() && source_slides[*at].partPath == part_path) return &source_slides[*at];
  }
  for (const auto& s : source_slides) {
    if (s.partPath == part_path) return &s;
  }
  return nullptr;
}

}  // namespace

bool paragraph_has_fields(const std::vector<model::TextRun>& runs) {
  return std::any_of(runs.begin(), runs.end(), [](const model::TextRun& run) { return run.fieldId || run.fieldType; });
}

std::vector<PlacedField> paragraph_fields_place(const std::vector<model::TextRun>& runs, std::string_view current) {
  std::vector<PlacedField> fields;
  if (!paragraph_has_fields(runs)) return fields;
  std::string source;
  for (const auto& run : runs) {
    const size_t start = source.size();
    source += run.text;
    if (run.fieldId || run.fieldType) fields.push_back(PlacedField{FieldBytes{run.fieldType, start, source.size()}});
  }
  if (source == current) return fields;
  std::vector<DiffBlock> blocks;
  blocks.reserve(fields.size());
  for (const auto& f : fields) blocks.push_back(DiffBlock{f.field.start, f.field.end});
  const std::vector<DiffStep> steps = text_diff_keeping_blocks(source, current, blocks);
  for (auto& placed : fields) {
    FieldBytes& f = placed.field;
    const size_t length = f.end - f.start;
    const DiffMapped at = text_diff_map_offset(steps, f.start);
    // A field with text is found where the diff kept it whole; one without text stays where its
    // position went.
    placed.held = length == 0 || at.kept;
    f.start = at.offset;
    f.end = at.offset + length;
  }
  return fields;
}

const model::TextBody* source_text_body_for_story(const std::vector<model::Slide>& source_slides,
                                                  const SlideSnapshot& slide,
                                                  const ShapeSnapshot& shape, std::string_view story_id) {
  if (!slide.sourcePartPath) return nullptr;
  const model::Slide* source = source_slide_named(source_slides, slide.id, *slide.sourcePartPath);
  if (source == nullptr) return nullptr;
  const std::optional<OpeningId> parts = opening_id_parts(shape.id);
  if (!parts || parts->slide != slide.id) return nullptr;
  const model::ShapeNode* node = opening_tree_node(source->shapes, parts->path);
  if (node == nullptr || node->common().id != shape.sourceId) return nullptr;
  const std::optional<StoryInShape> place = story_in_shape(story_id, shape.id);
  if (!place) return nullptr;
  if (const model::Shape* sh = node->shape()) {
    if (place->cell || !sh->text) return nullptr;
    return &*sh->text;
  }
  const model::GraphicFrame* frame = node->graphic_frame();
  if (frame == nullptr) return nullptr;
  const auto* table = std::get_if<model::Table>(&frame->data.value);
  if (table == nullptr || !place->cell) return nullptr;
  const StoryCell& cell = *place->cell;
  if (cell.row >= table->rows.size() || cell.column >= table->rows[cell.row].cells.size()) return nullptr;
  return &table->rows[cell.row].cells[cell.column].text;
}

std::optional<uint64_t> paragraph_id_position(std::string_view story_id, std::string_view paragraph_id) {
  constexpr std::string_view kPara = "para:";
  if (!starts_with_joined(paragraph_id, kPara, story_id) || paragraph_id.size() == kPara.size() + story_id.size() ||
      paragraph_id[kPara.size() + story_id.size()] != ':') {
    return std::nullopt;
  }
  return parse_u64(paragraph_id.substr(kPara.size() + story_id.size() + 1));
}

const model::TextParagraph* paragraph_id_parse(const std::vector<model::TextParagraph>& paragraphs,
                                               std::string_view story_id, std::string_view paragraph_id) {
  const auto index = paragraph_id_position(story_id, paragraph_id);
  if (!index || *index >= paragraphs.size()) return nullptr;
  return &paragraphs[*index];
}

std::optional<StoryHolder> story_holder_ids(std::string_view story_id) {
  const std::optional<std::string_view> shape_id = story_shape_id(story_id);
  if (!shape_id) return std::nullopt;
  const std::optional<OpeningId> parts = opening_id_parts(*shape_id);
  if (!parts) return std::nullopt;
  return StoryHolder{parts->slide, *shape_id};
}

namespace {

// The source text body a story was loaded from, found from the slide's source part and the
// shape's source id alone (two records, not the slide): null where there is none. Where the deck
// keeps the story read (`kept`), the slide and shape reads there hold both.
const model::TextBody* story_source_body(const DeckState& deck, std::string_view story_id,
                                         const std::optional<KeptStory>& kept = std::nullopt) {
  auto holder = story_holder_ids(story_id);
  if (!holder) return nullptr;
  if (kept && kept->slide->id == holder->slideId && kept->shape->id == holder->shapeId) {
    return source_text_body_for_story(deck_package(deck).slides, *kept->slide, *kept->shape, story_id);
  }
  auto source = deck_shape_source(deck, holder->slideId, holder->shapeId);
  if (!source) return nullptr;
  SlideSnapshot slide;
  slide.id = std::string(holder->slideId);
  slide.sourcePartPath = std::move(source->slideSourcePartPath);
  ShapeSnapshot shape;
  shape.id = std::string(holder->shapeId);
  shape.sourceId = source->sourceId;
  return source_text_body_for_story(deck_package(deck).slides, slide, shape, story_id);
}

// A paragraph of the story as it stands: its mark's id, where its text starts, and the text.
struct ParagraphText {
  std::optional<std::string> id;
  uint64_t start = 0;
  std::string text;  // UTF-8
};

// Whether the edit takes part of a field the paragraph still holds (or, for text put in, lands
// strictly inside one).
bool cuts_held_field(const model::TextParagraph& source, const ParagraphText& paragraph, TextEditKind kind,
                     uint64_t start, uint64_t end) {
  const std::string& current = paragraph.text;
  for (const PlacedField& placed : paragraph_fields_place(source.runs, current)) {
    if (!placed.held) continue;
    const uint64_t fs = paragraph.start + utf16_length(std::string_view(current).substr(0, placed.field.start));
    const uint64_t fe = paragraph.start + utf16_length(std::string_view(current).substr(0, placed.field.end));
    if (kind == TextEditKind::Insert || kind == TextEditKind::ParagraphBreak) {
      if (fs < start && start < fe) return true;
    } else if ((fs < start && start < fe) || (fs < end && end < fe)) {
      return true;
    }
  }
  return false;
}

bool body_has_fields(const model::TextBody& body) {
  return std::any_of(body.paragraphs.begin(), body.paragraphs.end(),
                     [](const model::TextParagraph& p) { return paragraph_has_fields(p.runs); });
}

// Whether a text body a story can be loaded from (a shape's, a table cell's, within groups too)
// holds a field.
bool shapes_hold_fields(const std::vector<model::ShapeNode>& nodes) {
  for (const model::ShapeNode& node : nodes) {
    if (const model::Shape* shape = node.shape()) {
      if (shape->text && body_has_fields(*shape->text)) return true;
    } else if (const model::GroupShape* group = node.group()) {
      if (shapes_hold_fields(group->children)) return true;
    } else if (const model::GraphicFrame* frame = node.graphic_frame()) {
      if (const auto* table = std::get_if<model::Table>(&frame->data.value)) {
        for (const auto& row : table->rows) {
          for (const auto& cell : row.cells) {
            if (body_has_fields(cell.text)) return true;
          }
        }
      }
    }
  }
  return false;
}

// Whether the story's source slide can hold a field: false only where the story's slide is a
// slide of the source package (at the position its id begins with) none of whose text bodies
// holds one; the source text body is then found without one too.
bool source_slide_may_hold_fields(const DeckState& deck, std::string_view story_id) {
  const std::optional<StoryHolder> holder = story_holder_ids(story_id);
  constexpr std::string_view kSlide = "slide:";
  if (!holder || !holder->slideId.starts_with(kSlide)) return true;
  std::string_view rest = holder->slideId.substr(kSlide.size());
  const auto at = parse_u64(rest.substr(0, rest.find(':')));
  if (!at) return true;
  std::shared_ptr<const std::vector<uint8_t>> flags = deck.source_slide_fields.load();
  if (!flags) {
    const std::vector<model::Slide>& slides = deck_package(deck).slides;
    std::vector<uint8_t> made(slides.size());
    for (size_t i = 0; i < slides.size(); ++i) made[i] = shapes_hold_fields(slides[i].shapes) ? 1 : 0;
    flags = std::make_shared<const std::vector<uint8_t>>(std::move(made));
    deck.source_slide_fields.store(flags);
  }
  return *at >= flags->size() || (*flags)[*at] != 0;
}

// The story's text in the document for the checks of one edit: the one the caller found, else
// looked up once when first asked (null where the story has none).
class StoryTextFor {
 public:
  StoryTextFor(const DeckState& deck, std::string_view story_id) : deck_(deck), story_id_(story_id) {}
  StoryTextFor(const DeckState& deck, std::string_view story_id, const crdt::Branch* found)
      : deck_(deck), story_id_(story_id), found_(found) {}
  const crdt::Branch* get() {
    if (!found_) {
      auto text = deck_story_text(*deck_.doc, story_id_);
      found_ = text ? *text : nullptr;
    }
    return *found_;
  }

 private:
  const DeckState& deck_;
  std::string_view story_id_;
  std::optional<const crdt::Branch*> found_;
};

// The paragraph whose field the edit would cut (deck_text_edit_cut_field), with the story's kept
// read where the deck keeps one and whether its source can hold a field (looked up when none).
std::optional<std::string> cut_field(const DeckState& deck, std::string_view story_id, TextEditKind kind,
                                     uint32_t start, uint32_t end, const std::optional<KeptStory>& kept_place,
                                     std::optional<bool> may_hold_fields, StoryTextFor& text);

}  // namespace

std::optional<std::string> deck_text_edit_cut_field(const DeckState& deck, std::string_view story_id,
                                                    TextEditKind kind, uint32_t start, uint32_t end) {
  if (kind == TextEditKind::Alignment) return std::nullopt;
  StoryTextFor text(deck, story_id);
  return cut_field(deck, story_id, kind, start, end, deck_kept_story(deck, story_id), std::nullopt, text);
}

namespace {

std::optional<std::string> cut_field(const DeckState& deck, std::string_view story_id, TextEditKind kind,
                                     uint32_t start, uint32_t end, const std::optional<KeptStory>& kept_place,
                                     std::optional<bool> may_hold_fields, StoryTextFor& text) {
  // No field to keep whole: nothing more is read (a keystroke in a long story).
  if (!(may_hold_fields ? *may_hold_fields : source_slide_may_hold_fields(deck, story_id))) return std::nullopt;
  const model::TextBody* body = story_source_body(deck, story_id, kept_place);
  if (body == nullptr) return std::nullopt;
  auto source_has_fields = [&](std::string_view paragraph_id) {
    const model::TextParagraph* source = paragraph_id_parse(body->paragraphs, story_id, paragraph_id);
    return source != nullptr && paragraph_has_fields(source->runs);
  };
  if (const StorySnapshot* kept = kept_place ? kept_place->story : nullptr) {
    // The kept read places the offsets in their paragraphs: only those paragraphs' sources count.
    const ParagraphStarts& starts = *kept->paragraphStarts;
    auto fields_at = [&](uint64_t offset) {
      return offset < kept->length && source_has_fields(kept->paragraphs[starts.paragraph_of(offset)].id);
    };
    if (!fields_at(start) && !fields_at(end)) return std::nullopt;
  } else if (!body_has_fields(*body)) {
    return std::nullopt;
  }
  const crdt::Branch* story = text.get();
  if (story == nullptr) return std::nullopt;
  // Only the paragraphs holding the two offsets can have a field the edit cuts.
  std::optional<std::string> cut;
  ParagraphText paragraph;
  story_walk(story, [&](const StoryPiece& p) {
    if (p.kind == StoryPiece::Kind::Chars) {
      paragraph.text.append(p.chars->view());
      return true;
    }
    if (p.kind == StoryPiece::Kind::OtherEmbed) return false;  // no text to place fields in
    // A mark: the paragraph [paragraph.start, p.offset) ends here.
    paragraph.id = nested_map_get_string(p.map, "paraId");
    const bool holds = (paragraph.start <= start && start <= p.offset) || (paragraph.start <= end && end <= p.offset);
    if (holds && paragraph.id) {
      if (const model::TextParagraph* source = paragraph_id_parse(body->paragraphs, story_id, *paragraph.id)) {
        if (paragraph_has_fields(source->runs) && cuts_held_field(*source, paragraph, kind, start, end)) {
          cut = *paragraph.id;
          return false;
        }
      }
    }
    if (p.offset >= std::max(start, end)) return false;
    paragraph.start = p.offset + 1;
    paragraph.text.clear();
    return true;
  });
  return cut;
}

}  // namespace

namespace {

// deck_check_text_edit, with the story's text and whether its source can hold a field as the
// caller has them.
DeckStatus check_text_edit(const DeckState& deck, std::string_view story_id, StoryTextFor& text,
                           std::optional<bool> may_hold_fields, TextEditKind kind, uint32_t start, uint32_t end) {
  // The kept read is looked up once for both checks.
  const std::optional<KeptStory> kept = deck_kept_story(deck, story_id);
  const StorySnapshot* kept_story = kept ? kept->story : nullptr;
  auto splits = [&](uint32_t offset) {
    if (offset == 0) return false;
    if (const std::optional<bool> split = deck_kept_offset_splits_pair(kept_story, offset)) return *split;
    return story_offset_splits_pair(text.get(), offset);
  };
  if (splits(start) || (end != start && splits(end))) return err(EditError::splits_surrogate_pair());
  if (kind == TextEditKind::Alignment || !cut_field(deck, story_id, kind, start, end, kept, may_hold_fields, text)) {
    return Unit{};
  }
  return err(EditError::field_text(kind == TextEditKind::Format   ? kFormatPartOfFieldMessage
                                   : kind == TextEditKind::Delete ? kDeletePartOfFieldMessage
                                                                  : kInsertInsideFieldMessage));
}

}  // namespace

DeckStatus deck_check_text_edit(const DeckState& deck, std::string_view story_id, TextEditKind kind, uint32_t start,
                                uint32_t end) {
  StoryTextFor text(deck, story_id);
  return check_text_edit(deck, story_id, text, std::nullopt, kind, start, end);
}

DeckStatus deck_check_text_edit_in(const DeckState& deck, std::string_view story_id, const crdt::Branch* text,
                                   bool may_hold_fields, TextEditKind kind, uint32_t start, uint32_t end) {
  StoryTextFor found(deck, story_id, text);
  return check_text_edit(deck, story_id, found, may_hold_fields, kind, start, end);
}

bool deck_story_may_hold_fields(const DeckState& deck, std::string_view story_id) {
  return source_slide_may_hold_fields(deck, story_id);
}

namespace {

bool story_has_source_fields(const model::TextBody* body) { return body != nullptr && body_has_fields(*body); }

std::string paragraph_text(const ParagraphSnapshot& paragraph) {
  std::string text;
  for (const auto& run : paragraph.runs) text += run.text;
  return text;
}

}  // namespace

std::vector<FieldParagraph> deck_field_paragraphs(const DeckState& deck, std::string_view story_id, uint32_t start,
                                                  uint32_t end, bool* may_hold_fields) {
  std::vector<FieldParagraph> out;
  // A story of a source slide without fields has none to keep: its records are not read.
  const bool may_hold = source_slide_may_hold_fields(deck, story_id);
  if (may_hold_fields) *may_hold_fields = may_hold;
  if (!may_hold) return out;
  const model::TextBody* body = story_source_body(deck, story_id);
  if (!story_has_source_fields(body)) return out;
  auto story = deck_read_story(deck, story_id);
  if (!story) return out;
  uint64_t pos = 0;
  for (const auto& p : story->paragraphs) {
    std::string text = paragraph_text(p);
    const uint64_t mark = pos + utf16_length(text);
    const bool touched = start == end ? (pos <= start && start <= mark) : (pos < end && start <= mark);
    if (touched) {
      const model::TextParagraph* source = paragraph_id_parse(body->paragraphs, story_id, p.id);
      if (source != nullptr && paragraph_has_fields(source->runs)) {
        out.push_back(FieldParagraph{std::string(story_id), p.id, std::move(text), {}});
      }
    }
    pos = mark + 1;
  }
  return out;
}

void deck_note_fields_taken(const DeckState& deck, std::string_view story_id, uint32_t start, uint32_t end,
                            std::vector<FieldParagraph>& touched) {
  if (start >= end) return;
  const bool any = std::any_of(touched.begin(), touched.end(), [&](const FieldParagraph& t) { return t.story == story_id; });
  if (!any) return;
  const model::TextBody* body = story_source_body(deck, story_id);
  if (!story_has_source_fields(body)) return;
  auto story = deck_read_story(deck, story_id);
  if (!story) return;
  uint64_t pos = 0;
  for (const auto& p : story->paragraphs) {
    const std::string text = paragraph_text(p);
    const uint64_t mark = pos + utf16_length(text);
    if (pos < end && start <= mark) {
      const model::TextParagraph* source = paragraph_id_parse(body->paragraphs, story_id, p.id);
      if (source != nullptr) {
        const std::vector<PlacedField> fields = paragraph_fields_place(source->runs, text);
        for (size_t i = 0; i < fields.size(); ++i) {
          const FieldBytes& f = fields[i].field;
          if (!fields[i].held || f.start >= f.end) continue;
          const uint64_t fs = pos + utf16_length(std::string_view(text).substr(0, f.start));
          const uint64_t fe = pos + utf16_length(std::string_view(text).substr(0, f.end));
          if (fs < start || fe > end) continue;
          for (FieldParagraph& t : touched) {
            if (t.story == story_id && t.paragraph == p.id) t.taken.push_back(i);
          }
        }
      }
    }
    if (mark >= end) break;
    pos = mark + 1;
  }
}

bool paragraph_keeps_source_fields(const model::TextParagraph& source, const ParagraphSnapshot& staged,
                                   std::string_view before, const std::vector<size_t>& taken) {
  std::string text;
  std::vector<size_t> boundaries;
  for (const auto& run : staged.runs) {
    text += run.text;
    boundaries.push_back(text.size());
  }
  const std::vector<PlacedField> fields = paragraph_fields_place(source.runs, text);
  const std::vector<PlacedField> held_before = paragraph_fields_place(source.runs, before);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!fields[i].held) {
      // Lost before this change, the field is not this change's to keep; deleted whole by it,
      // the save writes none of its text.
      if (i < held_before.size() && !held_before[i].held) continue;
      if (std::find(taken.begin(), taken.end(), i) != taken.end()) continue;
      return false;
    }
    const FieldBytes& f = fields[i].field;
    if (f.start >= f.end) return false;
    for (size_t b : boundaries) {
      if (f.start < b && b < f.end) return false;
    }
  }
  return true;
}

std::optional<size_t> deck_first_field_lost(const DeckState& deck, const std::vector<FieldParagraph>& touched) {
  // Each story read once, however many of its paragraphs were touched.
  std::vector<std::pair<std::string_view, std::optional<StorySnapshot>>> read;
  for (size_t i = 0; i < touched.size(); ++i) {
    const FieldParagraph& t = touched[i];
    auto at = std::find_if(read.begin(), read.end(), [&](const auto& r) { return r.first == t.story; });
    if (at == read.end()) {
      auto story = deck_read_story(deck, t.story);
      read.emplace_back(t.story, story ? std::optional<StorySnapshot>(std::move(*story)) : std::nullopt);
      at = read.end() - 1;
    }
    if (!at->second) continue;
    const model::TextBody* body = story_source_body(deck, t.story);
    if (body == nullptr) continue;
    const model::TextParagraph* source = paragraph_id_parse(body->paragraphs, t.story, t.paragraph);
    if (source == nullptr) continue;
    for (const auto& p : at->second->paragraphs) {
      if (p.id != t.paragraph) continue;
      if (!paragraph_keeps_source_fields(*source, p, t.before, t.taken)) return i;
      break;
    }
  }
  return std::nullopt;
}

}  // namespace qp::deck
