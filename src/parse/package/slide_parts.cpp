/*
 * Turns slide, layout and master parts into model records. Each parser first calls
 * `read_skeleton`, which parses the part, notes connectors and reads the common slide data;
 * `take_common` then moves that data into the record, and the parser adds the fields of its own
 * kind from the same root and relationships. A slide also reads its notes part under the same
 * budget. The plain-text helpers build on each other, from run to paragraph to text body, and feed
 * the notes text. The first failed read is returned as the error, with no partial record.
 */
#include "parse/package/slide_parts.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "parse/drawing/color_parse.h"
#include "parse/parts/relationships.h"
#include "parse/shapes/shape_sources.h"
#include "parse/shapes/shape_tree_parse.h"
#include "parse/text/paragraph_properties_parse.h"
#include "parse/xml_search.h"
#include "xml/reader.h"

namespace qp::parse {
namespace {

// What the skeleton gives every slide-like part.
struct Skeleton {
  // The tree is owned here, while `relationships` only views the caller's map, so that map must
  // outlive the skeleton.
  xml::XmlElement root;
  std::span<const model::Relationship> relationships;
  bool hasConnector = false;
  model::CommonSlideData common;
};

// Whether the part holds a connector (an element of local name "cxnSp") anywhere. A UTF-8 part's
// element names are its bytes as written, so one whose bytes hold no "cxnSp" has none: the bytes
// are searched for it, through its rare 'S', before the tree is walked. Parts in other encodings
// are only walked.
bool has_connector(const xml::XmlElement& root, std::span<const uint8_t> part) {
  const std::string_view bytes(reinterpret_cast<const char*>(part.data()), part.size());
  if (xml::xml_part_is_utf8(bytes)) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    bool named = false;
    for (const char* p = begin; !named && p != end; ++p) {
      // Jumps to the next 'S' and compares the five bytes that start three before it. In
      // "<p:cxnSp>" the 'S' is at offset 6, so offsets 3 to 7 are compared. The two distance
      // checks keep the comparison inside the part when an 'S' stands near either end.
      p = static_cast<const char*>(std::memchr(p, 'S', static_cast<std::size_t>(end - p)));
      if (p == nullptr) break;
      named = p - begin >= 3 && end - p >= 2 && std::memcmp(p - 3, "cxnSp", 5) == 0;
    }
    if (!named) return false;
  }
  // A byte match is only a hint, as the name may also occur in text or inside a longer name such
  // as "cxnSpLocks"; the tree walk gives the real answer.
  return xml_first_descendant(root, "cxnSp") != nullptr;
}

Result<Skeleton, PptxParseError> read_skeleton(std::string_view path, const PartMap& parts,
                                               const model::RelationshipMap& relationships,
                                               xml::ParseBudget& budget) {
  auto root = package_parse_required_part(parts, path, budget);
  if (!root) return err(std::move(root).error());
  Skeleton s{std::move(root).value(), package_part_relationships(relationships, path), false, {}};
  // The lookup is dereferenced without a check because the required-part read above has already
  // succeeded for this path.
  s.hasConnector = has_connector(s.root, *part_map_find(parts, path));
  auto common = parse_common_slide_data(s.root, s.relationships, path, budget);
  if (!common) return err(std::move(common).error());
  s.common = std::move(common).value();
  return s;
}

// Moves the shared fields into any record that has members of these names. The source is spent
// afterwards, so a caller must not read those fields from the skeleton again.
template <class Record>
void take_common(Record& record, model::CommonSlideData&& common) {
  record.name = std::move(common.name);
  record.background = std::move(common.background);
  record.backgroundPicture = std::move(common.backgroundPicture);
  record.backgroundReference = std::move(common.backgroundReference);
  record.shapes = std::move(common.shapes);
}

// Only an explicit override mapping yields a map. A missing clrMapOvr, or one that holds another
// choice such as masterClrMapping, gives none.
std::optional<model::ColorMap> color_map_override(const xml::XmlElement& root) {
  const xml::XmlElement* mapping = root.child("clrMapOvr").first_child("overrideClrMapping");
  if (!mapping) return std::nullopt;
  return parse_color_map(*mapping);
}

std::optional<std::string> optional_text(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return std::string(*v);
}

// The placeholder type of a shape's nvSpPr/nvPr/ph chain: the outer optional is the ph element,
// the inner its type attribute.
std::optional<std::optional<std::string_view>> placeholder_type(const xml::XmlElement& sp) {
  // A ph without a type attribute gives a filled outer optional with an empty inner one, which
  // callers can tell apart from a shape that is no placeholder.
  const xml::XmlElement* ph = sp.child("nvSpPr").child("nvPr").first_child("ph");
  if (!ph) return std::nullopt;
  return ph->attribute("type");
}

// "body" belongs here because the notes text is taken from the body placeholder and must not count
// as extra text. A placeholder without a type isn't furniture, so it counts if it holds text.
bool is_notes_page_furniture(std::optional<std::string_view> type) {
  if (!type) return false;
  return *type == "dt" || *type == "hdr" || *type == "ftr" || *type == "body" ||
         *type == "sldImg" || *type == "sldNum";
}

bool has_text(const xml::XmlElement& tx_body) {
  for (const xml::XmlElement* t : tx_body.find_descendants("t")) {
    std::string text;
    t->collect_text_into(text);
    // Any character counts, even a single space; text elements that are present but empty don't.
    if (!text.empty()) return true;
  }
  return false;
}

}  // namespace

bool slide_attr_is_off(std::optional<std::string_view> value) {
  // A missing attribute is not off, so callers get the "on" meaning by default.
  return value && (*value == "false" || *value == "off" || *value == "0");
}

std::string run_plain_text(const xml::XmlNodes& children) {
  std::string out;
  for (const xml::XmlNode& node : children) {
    const xml::XmlElement* el = node.element();
    if (el && el->local_name() == "t") el->collect_text_into(out);
  }
  return out;
}

std::string paragraph_plain_text(const xml::XmlNodes& children) {
  std::string out;
  for (const xml::XmlNode& node : children) {
    const xml::XmlElement* el = node.element();
    if (!el) continue;
    const std::string_view local = el->local_name();
    // Only direct children are read, and fields contribute their stored text just as runs do. A
    // run "A", a br and a field "7" give "A\n7".
    if (local == "r" || local == "fld") {
      out += run_plain_text(el->children);
    } else if (local == "br") {
      out += '\n';
    }
  }
  return out;
}

std::vector<std::string> text_body_paragraph_texts(const xml::XmlElement& tx_body) {
  std::vector<std::string> texts;
  for (const xml::XmlNode& node : tx_body.children) {
    const xml::XmlElement* el = node.element();
    // An empty paragraph still adds an empty entry, so the indexes of the result match the
    // paragraph order in the body.
    if (el && el->local_name() == "p") texts.push_back(paragraph_plain_text(el->children));
  }
  return texts;
}

// Works in two passes over the shape tree: the first takes the text of one body placeholder, the
// second counts the remaining shapes that hold text. Without a shape tree the text is empty and
// the count is 0.
NotesText notes_slide_text(const xml::XmlElement& root) {
  NotesText notes;
  const xml::XmlElement* tree = root.child("cSld").first_child("spTree");
  if (!tree) return notes;

  for (const xml::XmlNode& node : tree->children) {
    const xml::XmlElement* sp = node.element();
    if (!sp || sp->local_name() != "sp") continue;
    auto type = placeholder_type(*sp);
    // The inner optional is compared as a whole, so a placeholder without a type differs from
    // "body" and is passed over.
    if (!type || *type != std::optional<std::string_view>("body")) continue;
    std::vector<std::string> paragraphs = text_body_paragraph_texts(sp->child("txBody"));
    for (size_t i = 0; i < paragraphs.size(); ++i) {
      // The separator goes before every paragraph but the first, so "A", "" and "B" become
      // "A\n\nB" with no trailing line break.
      if (i > 0) notes.text += '\n';
      notes.text += paragraphs[i];
    }
    // The first body placeholder ends the search even when its text is empty.
    break;
  }

  // This pass walks all descendants, so shapes nested in groups are counted too, while the body
  // search above looks at direct children of the tree only.
  for (const xml::XmlElement* sp : tree->find_descendants("sp")) {
    auto type = placeholder_type(*sp);
    if (type && is_notes_page_furniture(*type)) continue;
    if (has_text(sp->child("txBody"))) ++notes.extraTextShapes;
  }
  return notes;
}

// Builds the slide from the skeleton, then its notes, source records and attributes. Only the
// common data is moved out of the skeleton, so the root and relationships stay usable to the end.
Result<SlideParseResult, PptxParseError> slide_parse(const model::SlideReference& reference,
                                                     const PartMap& parts,
                                                     const model::RelationshipMap& relationships,
                                                     xml::ParseBudget& budget) {
  const std::string& path = reference.partPath;
  auto skeleton = read_skeleton(path, parts, relationships, budget);
  if (!skeleton) return err(std::move(skeleton).error());
  Skeleton& s = *skeleton;

  SlideParseResult result;
  result.hasConnector = s.hasConnector;
  // Recorded rather than enforced: a part with another root is still parsed, and the caller
  // decides what to do with it.
  result.slideRoot = s.root.local_name() == "sld";
  model::Slide& slide = result.slide;
  slide.partPath = path;
  take_common(slide, std::move(s.common));

  // Notes: the first relationship of the notes-slide type decides; only a present part is read.
  for (const model::Relationship& rel : s.relationships) {
    if (rel.relationshipType != kNotesSlideRelationshipType) continue;
    if (rel.resolvedTarget) {
      if (auto bytes = part_map_find(parts, *rel.resolvedTarget)) {
        auto notes_root = xml::xml_parse_part(*bytes, *rel.resolvedTarget, budget);
        // A notes part that is present but can't be parsed fails the whole slide, whereas a
        // missing one just leaves the slide without notes.
        if (!notes_root) return err(std::move(notes_root).error());
        NotesText notes = notes_slide_text(*notes_root);
        slide.notes = std::move(notes.text);
        result.notes = model::NotesPartInfo{*rel.resolvedTarget, notes.extraTextShapes};
      }
    }
    // Stops after the first notes relationship even if it had no target or its part was absent;
    // later ones are not tried.
    break;
  }

  result.sources = drawing_collect_slide_sources(s.root, s.relationships);

  slide.layoutPartPath = optional_text(relationship_target_by_type_suffix(s.relationships, "/slideLayout"));
  slide.showMasterShapes = !slide_attr_is_off(s.root.attribute("showMasterSp"));
  slide.colorMapOverride = color_map_override(s.root);
  // The attribute says whether to show the slide, so "off" means hidden, and a slide without it is
  // visible.
  slide.hidden = slide_attr_is_off(s.root.attribute("show"));
  return result;
}

Result<SlideShapesParse, PptxParseError> slide_shapes_parse(std::string_view path, const PartMap& parts,
                                                           const model::RelationshipMap& relationships,
                                                           xml::ParseBudget& budget) {
  auto skeleton = read_skeleton(path, parts, relationships, budget);
  if (!skeleton) return err(std::move(skeleton).error());
  SlideShapesParse result;
  // Moving the shapes out leaves the root intact for the source records, which are collected from
  // the same tree by the same call as in `slide_parse`.
  result.shapes = std::move(skeleton->common.shapes);
  result.sources = drawing_collect_slide_sources(skeleton->root, skeleton->relationships);
  return result;
}

Result<PartParseResult<model::SlideLayout>, PptxParseError> slide_layout_parse(
    std::string_view path, const PartMap& parts, const model::RelationshipMap& relationships,
    xml::ParseBudget& budget) {
  auto skeleton = read_skeleton(path, parts, relationships, budget);
  if (!skeleton) return err(std::move(skeleton).error());
  Skeleton& s = *skeleton;

  PartParseResult<model::SlideLayout> result;
  result.hasConnector = s.hasConnector;
  model::SlideLayout& layout = result.record;
  layout.partPath = std::string(path);
  take_common(layout, std::move(s.common));
  // Must follow `take_common`, which sets the name from the common slide data: a matchingName
  // attribute, when present, replaces it.
  if (auto matching = s.root.attribute("matchingName")) layout.name = std::string(*matching);
  layout.layoutType = optional_text(s.root.attribute("type"));
  layout.masterPartPath =
      optional_text(relationship_target_by_type_suffix(s.relationships, "/slideMaster"));
  layout.showMasterShapes = !slide_attr_is_off(s.root.attribute("showMasterSp"));
  layout.colorMapOverride = color_map_override(s.root);
  return result;
}

Result<PartParseResult<model::SlideMaster>, PptxParseError> slide_master_parse(
    std::string_view path, const PartMap& parts, const model::RelationshipMap& relationships,
    xml::ParseBudget& budget) {
  auto skeleton = read_skeleton(path, parts, relationships, budget);
  if (!skeleton) return err(std::move(skeleton).error());
  Skeleton& s = *skeleton;

  PartParseResult<model::SlideMaster> result;
  result.hasConnector = s.hasConnector;
  model::SlideMaster& master = result.record;
  master.partPath = std::string(path);
  take_common(master, std::move(s.common));
  master.themePartPath = optional_text(relationship_target_by_type_suffix(s.relationships, "/theme"));
  // The master's own layout order (its layout list) first, then any other related layout in
  // relationship order: new slides take the first, as presentation programs do.
  auto add_layout = [&master](const std::string& path) {
    // Keeps the first position of each layout path. The relationship pass below meets the listed
    // layouts again, and this check stops them from being added twice.
    if (std::find(master.layoutPartPaths.begin(), master.layoutPartPaths.end(), path) == master.layoutPartPaths.end()) {
      master.layoutPartPaths.push_back(path);
    }
  };
  for (const xml::XmlNode& node : s.root.child("sldLayoutIdLst").children) {
    const xml::XmlElement* entry = node.element();
    if (!entry || entry->local_name() != "sldLayoutId") continue;
    const model::Relationship* rel = nullptr;
    if (auto id = element_relationship_id(*entry)) rel = relationship_by_id(s.relationships, *id);
    // Entries with an unknown id, a relationship of another type or no resolved target are skipped
    // without an error.
    if (rel && rel->relationshipType.ends_with("/slideLayout") && rel->resolvedTarget) add_layout(*rel->resolvedTarget);
  }
  // If the list names layout2 then layout1 and the relationships run layout1, layout2, layout3,
  // the result is layout2, layout1, layout3.
  for (const model::Relationship& rel : s.relationships) {
    if (rel.relationshipType.ends_with("/slideLayout") && rel.resolvedTarget) add_layout(*rel.resolvedTarget);
  }
  const xml::XmlElement& styles = s.root.child("txStyles");
  master.textStyles.title = drawing_parse_list_style(styles.child("titleStyle"));
  master.textStyles.body = drawing_parse_list_style(styles.child("bodyStyle"));
  master.textStyles.other = drawing_parse_list_style(styles.child("otherStyle"));
  // Without a clrMap element the record keeps the colour map it was constructed with.
  if (const xml::XmlElement* map = s.root.first_child("clrMap")) {
    master.colorMap = parse_color_map(*map);
  }
  return result;
}

}  // namespace qp::parse
