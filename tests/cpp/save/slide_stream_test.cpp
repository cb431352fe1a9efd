// The stream road of a patched slide against the general road (the whole part read into a tree,
// synced and serialised): the same bytes, the same verdict on whether the part changed, the same
// limited budget counters, and a road that declines leaves the budget untouched.
#include <gtest/gtest.h>

#include "../corpus.h"
#include "opc/package_reader.h"
#include "parse/package/package_open_with_charts.h"
#include "save/reference_prune.h"
#include "save/shape_tree_writer.h"
#include "save/slide_stream.h"
#include "save_fixture.h"
#include "xml/reader.h"
#include "xml/serializer.h"

namespace qp::save {
namespace {

constexpr std::string_view kPart = "ppt/slides/slide1.xml";

ShapeSave keep_slot(uint64_t s) { return ShapeSave{ShapeSave::Keep{s}}; }
ShapeSave patch_slot(uint64_t s, ShapePatch p) { return ShapeSave{ShapeSave::Patch{s, std::move(p)}}; }

// A paragraph of one run without formatting, from source paragraph `source`; `changed` clear
// keeps the source paragraph as it stands.
SavedParagraph saved_paragraph(uint64_t source, std::string text, bool changed = true) {
  // The source index says which paragraph of the body this one stands for. The run's formatting is
  // left at its defaults, and the source run's properties survive where they read as that
  // formatting.
  SavedParagraph paragraph;
  paragraph.sourceIndex = source;
  paragraph.runs.push_back(SavedRun{model::RunProperties{}, std::move(text)});
  paragraph.changed = changed;
  return paragraph;
}

ShapePatch paragraphs_patch(std::vector<SavedParagraph> paragraphs) {
  ShapePatch p;
  SavedTextTarget target;
  target.paragraphs = std::move(paragraphs);
  p.textTargets.push_back(std::move(target));
  return p;
}

ShapePatch text_patch(std::string text) {
  std::vector<SavedParagraph> paragraphs;
  paragraphs.push_back(saved_paragraph(0, std::move(text)));
  return paragraphs_patch(std::move(paragraphs));
}

ShapePatch move_patch() {
  ShapePatch p;
  // Sets an offset and no extent, so the shape needs a transform already: those made by text_shape
  // have one, the odd shape in the first test does not.
  p.offset = ShapePatch::Point{12700, 25400};
  return p;
}

// While ok is clear the other fields stay at their defaults and mean nothing, so ok has to be
// checked before they are compared.
struct Outcome {
  bool ok = false;
  bool changed = false;
  std::string bytes;
  uint64_t xml_bytes = 0, events = 0, text_bytes = 0;
};

void take_counts(Outcome& o, const xml::ParseBudget& b) {
  o.xml_bytes = b.xml_bytes;
  o.events = b.xml_events;
  o.text_bytes = b.xml_text_bytes;
}

// What the slide writer does with edits that keep every shape in place, on the whole tree.
Outcome general_road(std::string_view part, const std::vector<ShapeSave>& edits, const xml::ParseLimits& limits) {
  Outcome o;
  xml::ParseBudget budget(limits);
  std::vector<opc::PackagePart> none;
  PartStore store(none, {});
  auto parsed = xml::xml_parse_part(part, kPart, budget);
  if (!parsed) return o;
  xml::XmlElement root = std::move(*parsed);
  // Counted before slide_part_prefixes gets the root: if the root ends up with another number of
  // attributes, the part counts as changed even when no shape did.
  const size_t attributes = root.attributes.size();
  const NamespacePrefixes prefixes = slide_part_prefixes(root);
  xml::XmlElement* common = root.first_child_mut("cSld");
  xml::XmlElement* tree = common ? common->first_child_mut("spTree") : nullptr;
  // Edits that insert, delete or reorder shapes end here with ok clear, since this road stands for
  // edits that leave each shape in its place.
  if (!tree || !shape_tree_edits_in_place(*tree, edits, false)) return o;
  // The ids have to be collected before the sync, because an id it drops can no longer be found in
  // the tree afterwards.
  const std::unordered_set<std::string> before = shape_ids_within(*tree);
  ShapeIdAllocator ids;
  bool patched_changed = false;
  ShapeWriteContext context{ids, nullptr, prefixes, kPart, false, store, budget};
  context.patchedChanged = &patched_changed;
  if (!shape_tree_sync(*tree, edits, context).ok()) return o;
  // What remains is the ids that were there before and are gone now: with 1, 2 and 7 before and 1
  // and 2 after, 7 is left. An id the sync added does no harm, as erasing an absent id does
  // nothing.
  std::unordered_set<std::string> removed = before;
  for (const std::string& id : shape_ids_within(*tree)) removed.erase(id);
  // Has a statement of its own because inside the expression below a set patched_changed would
  // skip the call, and references to removed shapes would stay in the bytes.
  const bool pruned = slide_prune_shape_references(root, removed);
  o.ok = true;
  o.changed = patched_changed || pruned || root.attributes.size() != attributes;
  o.bytes = xml::xml_serialize_part(root);
  take_counts(o, budget);
  return o;
}

Outcome stream_road(std::string_view part, const std::vector<ShapeSave>& edits, const xml::ParseLimits& limits) {
  Outcome o;
  xml::ParseBudget budget(limits);
  // Starting above zero shows whether a declining road puts the counter back to what it found, and
  // not merely to zero.
  budget.xml_events = 5;  // what earlier parts of the save counted
  std::vector<opc::PackagePart> none;
  PartStore store(none, {});
  auto written = patched_slide_stream(part, kPart, edits, false, nullptr, budget, store);
  if (!written) {
    // If a declined part stayed counted, a general road run next on the same budget would be
    // charged for it twice.
    EXPECT_EQ(budget.xml_events, 5u);
    EXPECT_EQ(budget.xml_bytes, 0u);
    EXPECT_EQ(budget.xml_text_bytes, 0u);
    return o;
  }
  o.ok = true;
  o.changed = written->changed;
  o.bytes.assign(written->bytes.begin(), written->bytes.end());
  take_counts(o, budget);
  // The general road counts from zero, so the 5 has to come off before the two are compared.
  o.events -= 5;
  return o;
}

// The tree's own group properties take id 1, so the shapes put in here are numbered from 2. The
// default root carries three namespace declarations, which the limit tests count as its
// attributes; a case can pass another root to leave some out.
std::string slide(std::string_view shapes, std::string_view root_attributes =
                                               R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")") {
  // The declaration and its line break are 55 + 1 = 56 characters, the number that the case with
  // another encoding cuts off, so a change here has to be made there too.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<p:sld" + std::string(root_attributes) +
         "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/>" + std::string(shapes) + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
}

// Some attributes stand in an order the serializer does not write, name before id and y before x,
// and the empty bodyPr is written as two tags. Even a kept shape of this kind therefore cannot be
// copied whole from the part.
std::string text_shape(int id, std::string_view body) {
  return "<p:sp><p:nvSpPr><p:cNvPr name=\"S" + std::to_string(id) + "\" id=\"" + std::to_string(id) +
         "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off y=\"0\" x=\"0\"/><a:ext cx=\"9\" cy=\"9\"/>"
         "</a:xfrm></p:spPr><p:txBody><a:bodyPr wrap=\"none\" rtlCol=\"0\"></a:bodyPr><a:lstStyle/>" + std::string(body) +
         "</p:txBody></p:sp>";
}

constexpr const char* kPlainBody = R"(<a:p><a:r><a:rPr lang="en-US" dirty="0"/><a:t>Old text</a:t></a:r></a:p>)";

// The part is a string of its own, so a case can be built from temporary text and outlive it. The
// flag works both ways: taking a part that should be declined fails the test too.
struct StreamCase {
  const char* name;
  std::string part;
  std::vector<ShapeSave> edits;
  bool streams;  // whether the stream road takes it
};

// The middle edit has to name slot 1, since another slot would no longer leave the three shapes in
// place.
std::vector<ShapeSave> three(ShapeSave middle) {
  std::vector<ShapeSave> edits;
  edits.push_back(keep_slot(0));
  edits.push_back(std::move(middle));
  edits.push_back(keep_slot(2));
  return edits;
}

// The stream road takes the case or declines as `c.streams` says, and where it takes it, gives
// the general road's bytes, verdict and counts.
void expect_same_as_general_road(const StreamCase& c, const xml::ParseLimits& limits) {
  // Both roads get the same limits here, while the stream's budget starts 5 events in. A test that
  // narrows max_xml_events has to shift that limit itself and cannot use this function as it is.
  const Outcome general = general_road(c.part, c.edits, limits);
  const Outcome streamed = stream_road(c.part, c.edits, limits);
  EXPECT_EQ(streamed.ok, c.streams);
  // A declined part leaves nothing to compare, and the general road may have refused it too, as it
  // does for reordered shapes.
  if (!streamed.ok) return;
  ASSERT_TRUE(general.ok);
  EXPECT_EQ(streamed.bytes, general.bytes);
  EXPECT_EQ(streamed.changed, general.changed);
  EXPECT_EQ(streamed.xml_bytes, general.xml_bytes);
  EXPECT_EQ(streamed.events, general.events);
  EXPECT_EQ(streamed.text_bytes, general.text_bytes);
}

TEST(SlideStream, WritesWhatTheTreeWrites) {
  // Markup the serializer writes otherwise than it reads: attributes out of order, single quotes,
  // an empty element as two tags, white space, comments, processing instructions, references,
  // raw '>' and carriage returns, non-ASCII text.
  const std::string odd =
      "<p:sp>\n  <p:nvSpPr><p:cNvPr id='3' name='a \"quoted\" name'  descr=\"x>y\"/><p:cNvSpPr></p:cNvSpPr>"
      "<!-- note --><p:nvPr><?pi data?></p:nvPr></p:nvSpPr>\r\n<p:spPr/><p:txBody><a:bodyPr/>"
      "<a:p><a:r><a:rPr b=\"1\" lang=\"fr-FR\"/><a:t>caf\xC3\xA9 R&amp;D &#x41;&lt;&#233; a>b\rc</a:t></a:r></a:p></p:txBody></p:sp>";
  // Slots 0, 1 and 2 hold the ids 2, 3 and 4. The odd shape is in the middle, so the stream has to
  // pass from simpler markup into it and out again.
  const std::string shapes = text_shape(2, kPlainBody) + odd + text_shape(4, kPlainBody);
  std::vector<StreamCase> cases;
  cases.push_back({"every shape kept", slide(shapes), three(keep_slot(1)), true});
  cases.push_back({"the odd shape's text rewritten", slide(shapes), three(patch_slot(1, text_patch("new"))), true});
  cases.push_back({"a plain shape's text rewritten", slide(shapes), {patch_slot(0, text_patch("Old text")), keep_slot(1), keep_slot(2)}, true});
  // The new text equals the old one, so this case is about the verdict: the stream has to agree
  // with the general road on whether writing the same text counts as a change.
  cases.push_back({"the same text written again", slide(text_shape(2, kPlainBody)), {patch_slot(0, text_patch("Old text"))}, true});
  cases.push_back({"a shape moved", slide(shapes), {patch_slot(0, move_patch()), keep_slot(1), keep_slot(2)}, true});
  cases.push_back({"a byte-order mark", "\xEF\xBB\xBF" + slide(shapes), three(patch_slot(1, text_patch("x"))), true});
  // Here the prefixes worked out for the root matter: where the general road adds an attribute to
  // the root, the stream has to write the same root tag and report the same change.
  cases.push_back({"a root that declares no drawing prefix",
                   slide(text_shape(2, kPlainBody),
                         R"( xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")"),
                   {patch_slot(0, text_patch("x"))}, true});
  // No shapes and no edits match each other, so this is a part to stream and not a deletion.
  cases.push_back({"an empty shape tree", slide(""), {}, true});
  // The body's own children are streamed and its paragraphs rewritten after them.
  cases.push_back({"white space between the body's children",
                   slide(text_shape(2, std::string("\n  ") + kPlainBody + "\n")), {patch_slot(0, text_patch("Old text"))}, true});
  cases.push_back({"an empty body", slide(text_shape(2, "")), {patch_slot(0, text_patch("x"))}, true});
  cases.push_back({"two paragraphs, the first rewritten",
                   slide(text_shape(2, std::string(kPlainBody) + "<a:p><a:r><a:t>second</a:t></a:r></a:p><a:p/>")),
                   {patch_slot(0, text_patch("first"))}, true});
  // A child behind the paragraphs does not fit the order of streaming the other children first and
  // writing the paragraphs after them, so the part is declined.
  cases.push_back({"a child after the paragraphs", slide(text_shape(2, std::string(kPlainBody) + "<a:extLst/>")),
                   {patch_slot(0, text_patch("x"))}, false});
  // What the road leaves to the general road.
  cases.push_back({"a shape added", slide(text_shape(2, kPlainBody)),
                   {keep_slot(0), ShapeSave{ShapeSave::Insert{NewShape{}}}}, false});
  cases.push_back({"shapes reordered", slide(shapes), {keep_slot(1), keep_slot(0), keep_slot(2)}, false});
  cases.push_back({"a shape deleted", slide(shapes), {keep_slot(0), keep_slot(2)}, false});
  cases.push_back({"a text patch on a shape without a body", slide("<p:sp><p:nvSpPr/></p:sp>"),
                   {patch_slot(0, text_patch("x"))}, false});
  // Slot 1 is the odd shape, whose spPr is empty, so there is no extent to go with the new offset.
  cases.push_back({"a patch that fails (half a transform on a shape without one)", slide(shapes),
                   three(patch_slot(1, move_patch())), false});
  cases.push_back({"alternate content among the shapes",
                   slide("<mc:AlternateContent><mc:Choice><p:sp/></mc:Choice></mc:AlternateContent>"), {keep_slot(0)}, false});
  // The 56 characters cut off are the declaration and line break that slide writes, which leaves
  // the new declaration as the part's only one.
  cases.push_back({"another encoding",
                   "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + slide(shapes).substr(56),
                   three(keep_slot(1)), false});
  cases.push_back({"a CDATA section", slide(text_shape(2, "<a:p><a:r><a:t><![CDATA[x]]></a:t></a:r></a:p>")),
                   {keep_slot(0)}, false});
  cases.push_back({"a reference in an attribute value", slide("<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"&amp;\"/></p:nvSpPr></p:sp>"),
                   {keep_slot(0)}, false});
  // The 64 signs stand in a kept shape, whose text would have to be written in another form than
  // it was read. A new text that needs CDATA is no obstacle, as the paragraph test below shows
  // with 70 signs.
  cases.push_back({"a text the serializer writes as CDATA", slide(text_shape(2, "<a:p><a:r><a:t>" + std::string(64, '>') + "</a:t></a:r></a:p>")),
                   {keep_slot(0)}, false});
  // Rewriting the run can drop id 7, and the general road would then prune the slide's references
  // to it.
  cases.push_back({"a shape id inside a rewritten body",
                   slide(text_shape(2, "<a:p><a:r><a:t>x</a:t><a:extLst><p:cNvPr id=\"7\"/></a:extLst></a:r></a:p>")),
                   {patch_slot(0, text_patch("y"))}, false});
  cases.push_back({"an attribute given twice", slide("<p:sp><p:nvSpPr><p:cNvPr id=\"2\" id=\"2\"/></p:nvSpPr></p:sp>"),
                   {keep_slot(0)}, false});
  // The two name attributes have id between them, so comparing each attribute with its neighbour
  // as read would miss the repeat; in the case above the equal names are side by side.
  cases.push_back({"an attribute given twice out of order",
                   slide("<p:sp><p:nvSpPr><p:cNvPr name=\"x\" id=\"2\" name=\"y\"/></p:nvSpPr></p:sp>"), {keep_slot(0)}, false});
  cases.push_back({"attributes without white space between them",
                   slide("<p:sp><p:nvSpPr><p:cNvPr id=\"2\"name=\"x\"/></p:nvSpPr></p:sp>"), {keep_slot(0)}, false});
  // The cut leaves elements open, so the general road cannot read this part either.
  cases.push_back({"malformed markup", slide(text_shape(2, kPlainBody)).substr(0, 300), {keep_slot(0)}, false});
  const xml::ParseLimits limits;
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_as_general_road(c, limits);
  }
}

TEST(SlideStream, WritesParagraphsInTheirPlacesAsTheTreeWrites) {
  // Each saved paragraph's source is the body's paragraph at its index: each paragraph is
  // written as it is read, streamed where it is a plain run whose text is replaced or a
  // paragraph kept as it stands, read as a tree otherwise; both give the tree's bytes.
  auto rewritten = [](std::string paragraph, std::string text = "New text") {
    // The one shape gets a new text for paragraph 0; further paragraphs in the argument have no
    // saved counterpart. The flag starts set, because a paragraph that cannot be streamed is read
    // as a tree by itself without declining the part.
    return StreamCase{"", slide(text_shape(2, paragraph)), {patch_slot(0, text_patch(std::move(text)))}, true};
  };
  struct Form {
    const char* name;
    StreamCase c;
  };
  const std::string plain_run = R"(<a:r><a:rPr lang="en-US" dirty="0"/><a:t>Old text</a:t></a:r>)";
  std::vector<Form> forms = {
      {"a plain run", rewritten(kPlainBody)},
      {"the same text again", rewritten(kPlainBody, "Old text")},
      {"a text that needs references", rewritten(kPlainBody, "a<b & \"c\" > \x01 caf\xC3\xA9")},
      {"a text written as CDATA", rewritten(kPlainBody, std::string(70, '<'))},
      {"properties before the run, end properties and more after it",
       rewritten("<a:p><a:pPr lvl=\"1\"><a:buNone/></a:pPr>" + plain_run +
                 "<a:endParaRPr lang=\"en-US\"/><a:extLst/></a:p>")},
      {"white space in the paragraph", rewritten("<a:p>\n  " + plain_run + "\n</a:p>")},
      {"white space and the same text", rewritten("<a:p> " + plain_run + "</a:p>", "Old text")},
      {"a comment in the paragraph", rewritten("<a:p><!-- c -->" + plain_run + "</a:p>")},
      {"properties with a colour the run keeps",
       rewritten(R"(<a:p><a:r><a:rPr lang="en-US"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:rPr><a:t>Old</a:t></a:r></a:p>)")},
      {"properties written as two tags", rewritten(R"(<a:p><a:r><a:rPr lang="en-US"></a:rPr><a:t>Old</a:t></a:r></a:p>)")},
      {"a non-ASCII text replaced", rewritten("<a:p><a:r><a:rPr lang=\"fr-FR\"/><a:t>Vieux caf\xC3\xA9</a:t></a:r></a:p>")},
      {"properties with formatting the saved run lacks",
       rewritten(R"(<a:p><a:r><a:rPr b="1" sz="1200"/><a:t>Old</a:t></a:r></a:p>)")},
      {"a run with an attribute", rewritten(R"(<a:p><a:r x="1"><a:rPr/><a:t>Old</a:t></a:r></a:p>)")},
      {"white space in the run", rewritten("<a:p><a:r><a:rPr/> <a:t>Old</a:t></a:r></a:p>")},
      {"a run without properties", rewritten("<a:p><a:r><a:t>Old</a:t></a:r></a:p>")},
      {"a run under another prefix",
       rewritten(R"(<a:p><d:r xmlns:d="urn:x"><d:rPr/><d:t>Old</d:t></d:r></a:p>)")},
      {"a text element with an attribute", rewritten(R"(<a:p><a:r><a:rPr/><a:t x="1">Old</a:t></a:r></a:p>)")},
      {"an empty text element", rewritten("<a:p><a:r><a:rPr/><a:t/></a:r></a:p>")},
      {"a text element without text", rewritten("<a:p><a:r><a:rPr/><a:t></a:t></a:r></a:p>")},
      {"a reference in the text", rewritten("<a:p><a:r><a:rPr/><a:t>R&amp;D</a:t></a:r></a:p>")},
      {"a comment in the text", rewritten("<a:p><a:r><a:rPr/><a:t>O<!-- c -->ld</a:t></a:r></a:p>")},
      {"an element in the text", rewritten("<a:p><a:r><a:rPr/><a:t>Old<a:x/></a:t></a:r></a:p>")},
      {"a child after the text", rewritten("<a:p><a:r><a:rPr/><a:t>Old</a:t><a:extLst/></a:r></a:p>")},
      {"two runs", rewritten("<a:p>" + plain_run + plain_run + "</a:p>")},
      {"a break before the run", rewritten("<a:p><a:br/>" + plain_run + "</a:p>")},
      {"a field", rewritten(R"(<a:p><a:fld id="{1}" type="slidenum"><a:rPr/><a:t>1</a:t></a:fld></a:p>)")},
      {"end properties before the run", rewritten("<a:p><a:endParaRPr/>" + plain_run + "</a:p>")},
      {"a child between the run and the end properties",
       rewritten("<a:p>" + plain_run + "<a:extLst/><a:endParaRPr/></a:p>")},
      {"text in the paragraph", rewritten("<a:p>x" + plain_run + "</a:p>")},
      {"an empty paragraph", rewritten("<a:p/>")},
      {"a paragraph without a run", rewritten("<a:p><a:endParaRPr/></a:p>")},
      {"paragraphs past the saved ones",
       rewritten(std::string(kPlainBody) + "<a:p><a:r><a:t>second</a:t></a:r></a:p><a:p/>")},
      {"a shape id in the run's properties",
       rewritten(R"(<a:p><a:r><a:rPr><a:extLst><p:cNvPr id="7"/></a:extLst></a:rPr><a:t>Old</a:t></a:r></a:p>)")},
  };
  // This means the shape id in the run's properties, so that form has to stay last in the list
  // above, and this line has to come before further forms are added.
  forms.back().c.streams = false;
  {
    std::vector<SavedParagraph> saved;
    saved.push_back(saved_paragraph(0, "first"));
    // The saved text differs from the text of source paragraph 1, so a road that wrote it in spite
    // of the clear flag would give other bytes than one that keeps the source.
    saved.push_back(saved_paragraph(1, "Kept", false));
    saved.push_back(saved_paragraph(2, "third"));
    const std::string body = std::string(kPlainBody) +
                             "<a:p><a:pPr algn=\"ctr\"/><a:r><a:rPr lang='en-US'/><a:t>Kept &amp; as it stands</a:t></a:r>"
                             "<a:endParaRPr/></a:p>\n<a:p><a:r><a:rPr/><a:t>Third</a:t></a:r></a:p>";
    forms.push_back({"paragraphs rewritten around a kept one",
                     StreamCase{"", slide(text_shape(2, body)), {patch_slot(0, paragraphs_patch(saved))}, true}});
    // The same paragraphs, the kept one holding a shape id.
    std::string with_id = body;
    // The 15 is the length of the empty endParaRPr tag. The first paragraph has no such tag, so
    // the search finds the one in the kept paragraph.
    with_id.replace(with_id.find("<a:endParaRPr/>"), 15, "<a:extLst><p:cNvPr id=\"9\"/></a:extLst>");
    forms.push_back({"a kept paragraph holding a shape id",
                     StreamCase{"", slide(text_shape(2, with_id)), {patch_slot(0, paragraphs_patch(saved))}, false}});
    // A saved paragraph whose source the body lacks.
    forms.push_back({"more saved paragraphs than the body holds",
                     StreamCase{"", slide(text_shape(2, kPlainBody)), {patch_slot(0, paragraphs_patch(saved))}, false}});
  }
  const xml::ParseLimits limits;
  for (Form& f : forms) {
    SCOPED_TRACE(f.name);
    expect_same_as_general_road(f.c, limits);
  }
}

TEST(SlideStream, CopiesOnlyTagsThatStandAsTheSerializerWritesThem) {
  // Tags a byte or two away from the form the serializer writes, in a kept shape, in a shape
  // whose text is rewritten and in a moved one: the stretches copied from the part stop at each.
  const char* forms[] = {
      R"(<a:off x="0" y="0"/>)",       R"(<a:off x="0" y="0" />)",      R"(<a:off x="0"  y="0"/>)",
      "<a:off x=\"0\"\ty=\"0\"/>",     "<a:off\nx=\"0\" y=\"0\"/>",     R"(<a:off x = "0" y="0"/>)",
      R"(<a:off x="0" y='0'/>)",       R"(<a:off y="0" x="0"/>)",       R"(<a:off x="0" y="0"></a:off>)",
      R"(<a:off x="0" y="0" ></a:off >)", R"(<a:off x="a>b" y="0"/>)",  "<a:off x=\"caf\xC3\xA9\" y=\"0\"/>",
      R"(<a:off x="0" y="0"><!-- c --></a:off>)", R"(<a:off x="" y="0"/>)", R"(<a:off/>)",
      R"(<a:off />)",                  R"(<a:off></a:off>)",            R"(<a:off><a:x/></a:off>)",
      R"(<a:off>a "b" c</a:off>)",     R"(<a:off>a>b</a:off>)",        "<a:off>\xC3\xA9</a:off>",
  };
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    // The form stands where the offset belongs, with tags in the serializer's own form on either
    // side, so a copied stretch has to stop before it and a new one can begin behind it.
    const std::string shape = "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"S2\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr>"
                              "<p:spPr><a:xfrm>" + std::string(form) + "<a:ext cx=\"9\" cy=\"9\"/></a:xfrm></p:spPr>"
                              "<p:txBody><a:bodyPr/><a:lstStyle/>" + std::string(kPlainBody) + "</p:txBody></p:sp>";
    const std::string part = slide(shape + text_shape(3, kPlainBody));
    // Each edit is taken by value because the elements of an initializer list are const; the copy
    // can then be moved into the edits.
    for (ShapeSave first : {keep_slot(0), patch_slot(0, text_patch("new")), patch_slot(0, move_patch())}) {
      std::vector<ShapeSave> edits;
      edits.push_back(std::move(first));
      // The second shape is rewritten each time, so the stream also has to find its way on after
      // the odd tag.
      edits.push_back(patch_slot(1, text_patch("other")));
      expect_same_as_general_road(StreamCase{"", part, std::move(edits), true}, xml::ParseLimits{});
    }
  }
}

TEST(SlideStream, CountsTagsCopiedAsTheReaderCountsThem) {
  // A kept element with more attributes and attribute bytes than the root: each limit just at
  // what the part needs reads, one below does not, and the road follows.
  const std::string name(300, 'n');
  // The attributes of this cNvPr are already in the serializer's order, so its tag can be copied,
  // yet it has to meet the attribute limits like a tag that is read.
  const std::string part = slide("<p:sp><p:nvSpPr><p:cNvPr descr=\"d\" id=\"2\" name=\"" + name + "\" title=\"t\"/>"
                                 "</p:nvSpPr></p:sp>" + text_shape(3, kPlainBody));
  std::vector<ShapeSave> edits;
  edits.push_back(keep_slot(0));
  edits.push_back(patch_slot(1, text_patch("new")));
  const Outcome whole = general_road(part, edits, xml::ParseLimits{});
  ASSERT_TRUE(whole.ok);
  struct Limit {
    uint64_t xml::ParseLimits::*member;
    uint64_t need;
  };
  // The names and values of the four attributes take 5 + 1, 2 + 1, 4 + 300 and 5 + 1 bytes, 319
  // together, against 199 for the root's three declarations. This element therefore decides both
  // attribute limits.
  for (const Limit& l : {Limit{&xml::ParseLimits::max_attributes_per_element, 4},
                         Limit{&xml::ParseLimits::max_attribute_bytes, 5 + 1 + 2 + 1 + 4 + name.size() + 5 + 1},
                         Limit{&xml::ParseLimits::max_xml_text_bytes, whole.text_bytes}}) {
    for (uint64_t value : {l.need, l.need - 1}) {
      SCOPED_TRACE(std::to_string(value));
      xml::ParseLimits limits;
      limits.*l.member = value;
      // The general road's result becomes what is expected of the stream. The check after it
      // proves the bound exact, so the loop cannot pass with both roads accepting, or both
      // refusing, the two values.
      const bool reads = general_road(part, edits, limits).ok;
      EXPECT_EQ(reads, value == l.need);
      expect_same_as_general_road(StreamCase{"", part, edits, reads}, limits);
    }
  }
}

TEST(SlideStream, ComparesEachRunsPropertiesWithItsOwnFormatting) {
  // Runs in a row whose properties or saved formatting repeat or differ: each run keeps its
  // properties only where they read as its own saved formatting.
  model::RunProperties plain, bold;
  bold.bold = true;
  struct Run {
    const char* properties;
    model::RunProperties saved;
  };
  // Counted from 0, runs 1 and 2 have the same properties, but run 1 is saved plain and run 2
  // bold, so a result remembered by the markup alone would be wrong for run 2. Runs 7 and 8 do the
  // same from bold to plain, and runs 4 and 5 change the markup under one formatting.
  const std::vector<Run> runs = {{R"(<a:rPr lang="en-US"/>)", plain}, {R"(<a:rPr lang="en-US"/>)", plain},
                                 {R"(<a:rPr lang="en-US"/>)", bold},  {R"(<a:rPr b="1" lang="en-US"/>)", bold},
                                 {R"(<a:rPr b="1" lang="en-US"/>)", bold}, {R"(<a:rPr b="0" lang="en-US"/>)", bold},
                                 {R"(<a:rPr lang="en-US"/>)", bold},
                                 {R"(<a:rPr b="1" lang="en-GB"/>)", bold},
                                 {R"(<a:rPr b="1" lang="en-GB"/>)", plain}, {R"(<a:rPr lang="en-US"/>)", plain}};
  std::string shapes;
  std::vector<ShapeSave> edits;
  for (size_t i = 0; i < runs.size(); ++i) {
    // Slot i holds the shape with id i + 2, because id 1 belongs to the tree's own group
    // properties.
    shapes += text_shape(static_cast<int>(i) + 2, std::string("<a:p><a:r>") + runs[i].properties + "<a:t>Old</a:t></a:r></a:p>");
    ShapePatch patch = text_patch("New " + std::to_string(i));
    // Relies on text_patch building one target with one paragraph and one run, whose default
    // formatting is replaced here.
    patch.textTargets.front().paragraphs.front().runs.front().properties = runs[i].saved;
    edits.push_back(patch_slot(i, std::move(patch)));
  }
  expect_same_as_general_road(StreamCase{"", slide(shapes), std::move(edits), true}, xml::ParseLimits{});
}

TEST(SlideStream, DeclinesAtEveryLimitTheReaderWouldMeet) {
  const std::string part = slide(text_shape(2, kPlainBody) + text_shape(3, kPlainBody));
  std::vector<ShapeSave> edits;
  edits.push_back(patch_slot(0, text_patch("new")));
  edits.push_back(keep_slot(1));
  const Outcome whole = general_road(part, edits, xml::ParseLimits{});
  ASSERT_TRUE(whole.ok);
  // The root's declarations are the most attribute bytes of one element.
  uint64_t root_attribute_bytes = 0;
  {
    // The part is parsed again because an Outcome keeps no tree. Names and values are added up
    // without quotes or equals signs: xmlns:a with its 53-byte value makes 60.
    const xml::ParseLimits defaults;
    xml::ParseBudget budget{defaults};
    auto root = xml::xml_parse_part(part, kPart, budget);
    ASSERT_TRUE(root);
    for (const xml::XmlAttribute& a : root->attributes) root_attribute_bytes += a.name.size() + a.value.size();
  }
  // Each limit just at what the part needs reads, one below does not; the road follows.
  struct Limit {
    uint64_t xml::ParseLimits::*member;
    uint64_t need;
  };
  // Depth 8 is reached by the run's rPr and t, inside sld, cSld, spTree, sp, txBody, p and r. The
  // 3 attributes are the root's declarations, as the other elements here have at most two. The
  // event limit has 5 added for what the stream's budget already holds.
  for (const Limit& l : {Limit{&xml::ParseLimits::max_xml_events, whole.events + 5},
                         Limit{&xml::ParseLimits::max_xml_text_bytes, whole.text_bytes},
                         Limit{&xml::ParseLimits::max_xml_bytes, whole.xml_bytes},
                         Limit{&xml::ParseLimits::max_xml_depth, 8}, Limit{&xml::ParseLimits::max_attributes_per_element, 3},
                         Limit{&xml::ParseLimits::max_attribute_bytes, root_attribute_bytes}}) {
    for (uint64_t value : {l.need, l.need - 1}) {
      xml::ParseLimits limits;
      limits.*l.member = value;
      // The stream's budget starts 5 events in; the general road's limit moves with it.
      xml::ParseLimits general_limits = limits;
      // For the first value, whole.events + 5, the general road gets whole.events, which is just
      // enough; for the second both roads are one event short. The other counters start at zero on
      // both roads and need no shift.
      if (l.member == &xml::ParseLimits::max_xml_events) general_limits.max_xml_events = value - 5;
      const bool reads = general_road(part, edits, general_limits).ok;
      SCOPED_TRACE(std::to_string(value));
      // Bytes are not compared here, but when the stream declines, stream_road itself checks that
      // the budget is as it was.
      EXPECT_EQ(stream_road(part, edits, limits).ok, reads);
      EXPECT_EQ(reads, value == l.need);
    }
  }
}

TEST(SlideStream, CorpusSlidesKeptWholeWriteAsTheirTrees) {
  auto decks = qp::testing::corpus_decks();
  if (decks.empty()) GTEST_SKIP() << "corpus absent";
  size_t streamed = 0;
  for (const auto& path : decks) {
    const std::vector<uint8_t> bytes = qp::testing::read_file(path);
    auto package = parse::pptx_package_open(bytes, xml::ParseLimits{});
    if (!package) continue;
    for (const model::SlideReference& ref : package->presentation.slides) {
      const opc::PackagePart* part = source_part_named(package->sourceParts, ref.partPath);
      if (!part) continue;
      auto content = opc::opc_part_content(*part, package->sourceBytes.view());
      ASSERT_TRUE(content);
      // This is a view into the bytes that content gives out, so content has to stay alive while
      // the roads read the text.
      const std::string_view text(reinterpret_cast<const char*>(content->bytes().data()), content->bytes().size());
      // Every shape kept, and the first shape that has a body given a new text.
      const xml::ParseLimits defaults;
      xml::ParseBudget budget{defaults};
      auto root = xml::xml_parse_part(text, ref.partPath, budget);
      ASSERT_TRUE(root);
      const xml::XmlElement* common = root->first_child("cSld");
      const xml::XmlElement* tree = common ? common->first_child("spTree") : nullptr;
      if (!tree) continue;
      std::vector<ShapeSave> kept, patched;
      bool patched_one = false;
      for (const xml::XmlNode& node : tree->children) {
        const xml::XmlElement* e = node.element();
        // Nodes that are not shape elements take no slot. The flag is false as in the calls both
        // roads make, so that the slots counted here agree with theirs.
        if (!e || !is_shape_element_name(false, e->local_name())) continue;
        const uint64_t slot = kept.size();
        kept.push_back(keep_slot(slot));
        // If no shape has a body, patched ends up equal to kept and the slide is run twice with
        // the same edits.
        if (!patched_one && e->first_child("txBody")) {
          patched.push_back(patch_slot(slot, text_patch("Edited")));
          patched_one = true;
        } else {
          patched.push_back(keep_slot(slot));
        }
      }
      for (const std::vector<ShapeSave>* edits : {&kept, &patched}) {
        SCOPED_TRACE(path.filename().string() + " " + ref.partPath);
        const Outcome s = stream_road(text, *edits, xml::ParseLimits{});
        // The stream may decline a real slide, for example one with alternate content among its
        // shapes, so this is not a failure.
        if (!s.ok) continue;
        const Outcome g = general_road(text, *edits, xml::ParseLimits{});
        ASSERT_TRUE(g.ok);
        EXPECT_EQ(s.bytes, g.bytes);
        EXPECT_EQ(s.changed, g.changed);
        EXPECT_EQ(s.events, g.events);
        EXPECT_EQ(s.text_bytes, g.text_bytes);
        ++streamed;
      }
    }
  }
  // Without this the test would pass even if each slide were declined. It also fails when there
  // are decks but none yields a slide to run. A slide can count twice, once for each edit list.
  EXPECT_GT(streamed, 0u);
}

}  // namespace
}  // namespace qp::save
