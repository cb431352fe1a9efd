// Test helper shared by the save tests and the save_shapes_tool: saves a package after adding a
// text box and pictures to its first slide through the shape tree writer, keeping every shape the
// slide has. What the rest of saving would do around it (parsing the part, finding its prefixes
// and next shape id, assembling the package) is done here in the simplest way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/number_readers.h"
#include "base/result.h"
#include "model/package.h"
#include "opc/package_writer.h"
#include "save/save_services.h"
#include "save/shape_tree_writer.h"
#include "xml/reader.h"

namespace qp::save::testing {

struct ImageFile {
  std::string contentType;
  std::vector<uint8_t> bytes;
};

// The prefix the root binds to `ns` ("" for a default namespace); none when it binds none.
inline std::optional<std::string> declared_prefix(const xml::XmlElement& root, std::string_view ns) {
  for (const xml::XmlAttribute& a : root.attributes) {
    if (a.value != ns) continue;
    if (a.name == "xmlns") return std::string();
    if (a.name.rfind("xmlns:", 0) == 0) return a.name.substr(6);
  }
  return std::nullopt;
}

// The saved package bytes, or a message.
inline Result<std::vector<uint8_t>, std::string> save_with_first_slide_additions(
    const model::PptxPackage& package, const std::vector<ImageFile>& images) {
  if (package.slides.empty()) return err(std::string("no slides"));
  const model::Slide& slide = package.slides.front();
  const opc::PackagePart* source = nullptr;
  for (const opc::PackagePart& p : package.sourceParts) {
    if (p.name == slide.partPath) source = &p;
  }
  if (!source) return err("no part " + slide.partPath);

  xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  auto parsed = xml::xml_parse_part(std::span<const uint8_t>(source->bytes), slide.partPath, budget);
  if (!parsed.ok()) return err(parsed.error().message());
  xml::XmlElement root = std::move(parsed).value();
  auto a = declared_prefix(root, xml::kDrawingMlNamespace);
  auto p = declared_prefix(root, xml::kPresentationMlNamespace);
  auto r = declared_prefix(root, kRelationshipsNamespace);
  if (!a || !p || !r) return err(std::string("slide root lacks a namespace declaration"));
  NamespacePrefixes prefixes{*a, *p, *r};

  uint32_t max_id = 1;
  for (const xml::XmlElement* c : root.find_descendants("cNvPr")) {
    if (auto id = c->attribute("id")) {
      if (auto v = parse_u32(*id)) max_id = std::max(max_id, *v);
    }
  }
  ShapeIdAllocator ids{max_id != UINT32_MAX, max_id + 1};

  xml::XmlElement* tree = root.first_child_mut("cSld");
  if (tree) tree = tree->first_child_mut("spTree");
  if (!tree) return err(std::string("slide has no shape tree"));

  std::vector<ShapeSave> edits;
  for (uint64_t i = 0; i < slide.shapes.size(); ++i) edits.push_back(ShapeSave{ShapeSave::Keep{i}});
  NewShape box;
  box.name = "Saved box";
  box.geometry = model::ShapeGeometry::from_text("roundRect");
  box.x = 457200;
  box.y = 457200;
  box.cx = 3657600;
  box.cy = 914400;
  box.adjustValues = {{"adj", 0.25}};
  box.fill = model::ShapeFill{model::FillType::Solid, model::ColorValue{}, std::nullopt};
  box.fill->color->rgb = "3366CC";
  box.outline = model::ShapeOutline{};
  box.outline->width = 12700;
  box.outline->color = model::ColorValue{};
  box.outline->color->themeColor = "accent2";
  SavedParagraph line;
  line.runs = {SavedRun{{}, "Saved text"}};
  line.runs[0].properties.fontSizePt = 24;
  line.runs[0].properties.bold = true;
  box.paragraphs = std::vector<SavedParagraph>{line};
  edits.push_back(ShapeSave{ShapeSave::Insert{box}});
  int64_t x = 457200;
  for (const ImageFile& image : images) {
    NewShape picture;
    picture.name = "Saved picture";
    picture.x = x;
    picture.y = 1828800;
    picture.cx = 914400;
    picture.cy = 914400;
    picture.mediaBytes = image.bytes;
    picture.mediaContentType = image.contentType;
    edits.push_back(ShapeSave{ShapeSave::Insert{std::move(picture)}});
    x += 1005840;
  }

  PartStore parts(package.sourceParts);
  ShapeWriteContext context{ids, nullptr, prefixes, slide.partPath,
                            package.shapeElements == model::ShapeElements::WithoutConnectors, parts, budget};
  auto done = shape_tree_sync(*tree, edits, context);
  if (!done.ok()) return err(done.error().message());
  part_store_put(parts, slide.partPath, xml_part_bytes(root));

  std::vector<opc::PackagePart> out;
  for (const opc::PackagePart& part : package.sourceParts) {
    auto it = parts.rewrittenParts.find(part.name);
    out.push_back(it == parts.rewrittenParts.end() ? part : opc::PackagePart{part.name, it->second});
  }
  for (const opc::PackagePart& part : parts.addedParts) out.push_back(part);
  auto written = opc::opc_write_preserving(out, package.sourceBytes.view());
  if (!written.ok()) return err(std::move(written).error());
  return std::move(written).value();
}

}  // namespace qp::save::testing
