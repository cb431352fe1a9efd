// Fuzz target for the shape tree writer and everything under it (shape patches, new shapes and
// pictures, fills, lines, paragraphs, run reconciliation). The input is a control block followed
// by slide XML: the first byte says how many control bytes follow, and those bytes build a
// random list of keep, patch and insert edits over the slots of the slide's shape tree. The
// writer must either fail with its error or leave a tree whose markup our reader parses again;
// it must never crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "model/relationship.h"
#include "parse/shapes/shape_tree_parse.h"
#include "save/save_services.h"
#include "save/shape_tree_writer.h"
#include "xml/limits.h"
#include "xml/reader.h"

namespace fuzz_shape_tree_writer {

namespace {

using namespace qp;

// Reads control bytes; zeros once they run out.
struct Control {
  const uint8_t* data;
  size_t size;
  // The one cursor every builder shares by reference, so each byte's meaning depends on what was
  // read before it. Adding or reordering a read changes how existing inputs decode.
  size_t at = 0;
  uint8_t next() { return at < size ? data[at++] : 0; }
  bool more() const { return at < size; }
};

model::ColorValue color(Control& c) {
  model::ColorValue v;
  switch (c.next() % 4) {
    case 0: v.rgb = "FF8800"; break;
    case 1: v.themeColor = "text1"; v.luminanceModulation = c.next() / 100.0; break;
    case 2: v.themeColor = "accent2"; v.themeTint = c.next() % 2 ? "80" : "zz"; break;
    default: v.alpha = 0.5; break;  // cannot be written
  }
  return v;
}

model::ShapeFill fill(Control& c) {
  static const char* types[] = {"none", "solid", "gradient", "picture", "group", "Solid"};
  // Braced initializers run left to right, which fixes the type byte ahead of the colour's bytes.
  model::ShapeFill f{model::NamedKind<model::FillType>::from_text(types[c.next() % 6]), color(c), std::nullopt};
  // Drawn independently of the type, so a solid fill may carry a gradient and a gradient fill may
  // lack one.
  if (c.next() % 2) {
    f.gradient = model::GradientFill{c.next() % 2 ? model::GradientType::Linear : model::GradientType::Radial,
                                     c.next() * 1.5, {{0, color(c)}, {100000, color(c)}}};
  }
  return f;
}

model::ShapeOutline outline(Control& c) {
  model::ShapeOutline o;
  // One byte gates all the fields, and further bytes are read only for bits that are set. For
  // example, 8 gives the bad join, 24 gives "round", and 16 alone sets nothing.
  uint8_t bits = c.next();
  if (bits & 1) o.width = c.next() * 1000.5;
  if (bits & 2) o.color = color(c);
  if (bits & 4) o.style = "dash";
  if (bits & 8) o.join = bits & 16 ? "round" : "<bad join>";
  if (bits & 32) o.tailEnd = model::LineEnd{"triangle", std::nullopt, std::nullopt};
  return o;
}

std::vector<save::SavedParagraph> paragraphs(Control& c) {
  static const char* texts[] = {"", "Hello", "Hello world", "a\nb", "é\n\n", "Slide 3 of 9", "xyz"};
  std::vector<save::SavedParagraph> out(c.next() % 4);
  for (save::SavedParagraph& p : out) {
    uint8_t bits = c.next();
    // The index may repeat between paragraphs or point past those the target text really has.
    if (bits & 1) p.sourceIndex = c.next() % 4;
    p.changed = bits & 2;
    p.propertiesChanged = bits & 4;
    p.level = bits & 8 ? 2 : 0;
    if (bits & 16) p.alignment = "ctr";
    if (bits & 32) p.bullet = model::Bullet{model::Bullet::AutoNumber{"arabicPeriod", 3, false}};
    size_t runs = c.next() % 4;
    for (size_t i = 0; i < runs; ++i) {
      save::SavedRun r{{}, texts[c.next() % 7]};
      uint8_t f = c.next();
      // Bit 1 decides whether bold is set and bit 2 its value: 1 assigns false, 3 assigns true,
      // and 2 leaves it untouched.
      if (f & 1) r.properties.bold = f & 2;
      // Bit 4 is set here, so the size runs from 4 to 255 and is never zero.
      if (f & 4) r.properties.fontSizePt = f;
      if (f & 8) r.properties.color = color(c);
      p.runs.push_back(std::move(r));
    }
  }
  return out;
}

save::NewShape new_shape(Control& c) {
  save::NewShape s;
  s.name = "n";
  static const char* geometries[] = {"rect", "roundRect", "custom", "group", ""};
  s.geometry = model::ShapeGeometry::from_text(geometries[c.next() % 5]);
  s.cx = c.next();
  if (c.next() % 2) s.fill = fill(c);
  if (c.next() % 2) s.outline = outline(c);
  if (c.next() % 2) s.paragraphs = paragraphs(c);
  // Zero passes this test, so once the control bytes run out a new shape still gets media, of type
  // "image/png".
  if (c.next() % 3 == 0) {
    static const char* types[] = {"image/png", "image/jpg", "image/svg+xml", "image/PNG"};
    s.mediaContentType = types[c.next() % 4];
    s.mediaBytes = std::vector<uint8_t>{1, 2, 3};
  }
  return s;
}

// Builds up to seven edits in no particular order, with possible duplicates, and calls itself for
// the children of patched shapes.
std::vector<save::ShapeSave> edits(Control& c, size_t slots, unsigned depth) {
  std::vector<save::ShapeSave> out;
  size_t count = c.next() % 8;
  // Without the check for remaining bytes, an exhausted control block would pad the list with Keep
  // edits of index 0.
  for (size_t i = 0; i < count && c.more(); ++i) {
    // Reaches two past the given count, so that out-of-range indexes occur too.
    uint64_t index = c.next() % (slots + 2);
    switch (c.next() % 3) {
      case 0: out.push_back({save::ShapeSave::Keep{index}}); break;
      case 1: {
        save::ShapePatch p;
        uint8_t bits = c.next();
        if (bits & 1) p.offset = save::ShapePatch::Point{c.next(), -1};
        if (bits & 2) p.size = save::ShapePatch::Extent{c.next(), 2};
        if (bits & 4) p.completion = save::ShapePatch::TransformCompletion{c.next() * 0.5, true, false};
        p.rewriteRotation = bits & 8;
        if (bits & 16) p.fill = fill(c);
        // The cast gives both branches the field's own type; a byte divisible by 3 asks for
        // removal instead of a new outline.
        if (bits & 32) p.outline = c.next() % 3 ? decltype(p.outline)(outline(c)) : save::ShapePatch::OutlineRemoval{};
        if (bits & 64) p.adjustValues = std::map<std::string, double>{{"adj", c.next() / 255.0}};
        if (bits & 128) {
          save::SavedTextTarget t;
          if (c.next() % 2) t.cell = save::SavedTextTarget::Cell{uint64_t(c.next() % 3), uint64_t(c.next() % 3)};
          t.paragraphs = paragraphs(c);
          p.textTargets.push_back(std::move(t));
        }
        // Lists nest at most four levels, depths 0 to 3. At depth 3 the test short-circuits and
        // reads no byte.
        if (depth < 3 && c.next() % 4 == 0) {
          // The count of 4 is fixed, not taken from the real group, so child indexes run from 0 to
          // 5 whatever the group holds.
          p.childrenChanged = true;
          p.children = edits(c, 4, depth + 1);
        }
        out.push_back({save::ShapeSave::Patch{index, std::move(p)}});
        break;
      }
      default: out.push_back({save::ShapeSave::Insert{new_shape(c)}}); break;
    }
  }
  return out;
}

opc::PackagePart part(std::string name, std::string_view text) {
  return {std::move(name), std::vector<uint8_t>(text.begin(), text.end())};
}

}  // namespace

QP_FUZZ_TARGET(shape_tree_writer) {
  if (size == 0) return 0;
  // Capped at what follows the first byte. With size 100 and a first byte of 10, ten control bytes
  // leave 89 of XML; with size 8, seven leave an empty XML text.
  size_t control_size = std::min<size_t>(data[0], size - 1);
  Control control{data + 1, control_size};
  std::string_view xml_text(reinterpret_cast<const char*>(data + 1 + control_size), size - 1 - control_size);

  xml::ParseLimits limits;
  limits.max_xml_bytes = 1 << 20;
  limits.max_xml_events = 100000;
  limits.max_xml_depth = 64;
  xml::ParseBudget budget(limits);
  auto parsed = xml::xml_parse_part(xml_text, "ppt/slides/slide1.xml", budget);
  if (!parsed.ok()) return 0;
  xml::XmlElement root = std::move(parsed).value();
  xml::XmlElement* tree = root.first_child_mut("cSld");
  tree = tree ? tree->first_child_mut("spTree") : nullptr;
  // Falling back to the root lets XML without a slide structure reach the writer as well. The
  // pointer refers into root, so root must not be moved or replaced before it is printed.
  if (!tree) tree = &root;

  // Used both for counting slots here and in the writer's context, so the two agree on which
  // elements are slots.
  const bool skip_connectors = control.next() % 2;
  size_t slots = 0;
  for (const xml::XmlNode& node : tree->children) {
    const xml::XmlElement* child = node.element();
    if (!child) continue;
    if (save::is_shape_element_name(skip_connectors, child->local_name())) ++slots;
  }
  std::vector<save::ShapeSave> list = edits(control, slots + 2, 0);

  std::vector<opc::PackagePart> source = {
      part("[Content_Types].xml", R"(<Types><Default Extension="png" ContentType="image/x-png"/></Types>)"),
      part("ppt/slides/_rels/slide1.xml.rels", R"(<Relationships><Relationship Id="rId1"/></Relationships>)")};
  save::PartStore store(source);
  // Read after the edits, so it is zero, choosing 2, if they used up the control bytes. The other
  // start is one below the 32-bit maximum, which exercises ids near the end of their range.
  save::ShapeIdAllocator ids{true, control.next() % 2 ? 4294967294u : 2u};
  save::NamespacePrefixes prefixes;
  save::ShapeWriteContext context{ids, nullptr, prefixes, "ppt/slides/slide1.xml", skip_connectors, store, budget};
  auto done = save::shape_tree_sync(*tree, list, context);
  // A refusal is an accepted outcome; the checks below apply only to a tree the writer reports as
  // done.
  if (!done.ok()) return 0;

  // The written tree must read back, under limits that leave room for what the writer added.
  std::string markup = root.to_bytes();
  xml::ParseLimits relaxed;
  relaxed.max_xml_depth = limits.max_xml_depth + 64;
  // A fresh budget keeps what the first parse consumed from counting against the reread.
  xml::ParseBudget reread_budget(relaxed);
  auto reread = xml::xml_parse_part(markup, "ppt/slides/slide1.xml", reread_budget);
  if (!reread.ok()) std::abort();
  std::vector<model::Relationship> rels;
  (void)parse::drawing_parse_shape_tree(reread.value(), rels, "ppt/slides/slide1.xml", reread_budget);
  // Added relationship parts must parse as XML too, while other parts, such as media bytes, are
  // skipped. The size test comes first because the subtraction would wrap on a shorter name.
  for (const opc::PackagePart& added : store.addedParts) {
    if (added.name.size() > 4 && added.name.compare(added.name.size() - 4, 4, "rels") == 0 &&
        !xml::xml_parse_part(std::span<const uint8_t>(added.bytes), added.name, reread_budget).ok()) {
      std::abort();
    }
  }
  return 0;
}

}  // namespace fuzz_shape_tree_writer
