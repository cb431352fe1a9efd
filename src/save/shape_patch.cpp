#include "save/shape_patch.h"

#include "parse/drawing/fill_parse.h"
#include "parse/drawing/line_parse.h"
#include "base/number_readers.h"
#include "parse/child_order.h"
#include "save/child_order.h"
#include "save/element_edit.h"
#include "save/fill_writer.h"
#include "save/number_write.h"
#include "save/paragraph_writer.h"
#include "save/shape_tree_writer.h"

namespace qp::save {

namespace {

Status<PptxParseError> patch_transform(xml::XmlElement& shape, xml::XmlElement* properties,
                                       const ShapePatch& patch, ShapeWriteContext& context) {
  const bool frame = shape.local_name() == "graphicFrame";
  xml::XmlElement* holder = frame ? &shape : properties;
  if (!holder) return err(pptx_write_error(context.partName, "shape has no properties element"));

  xml::XmlElement* xfrm = holder->first_child_mut("xfrm");
  bool created = false;
  if (!xfrm) {
    if (!(patch.offset && patch.size) && !patch.completion) {
      return err(pptx_write_error(context.partName, "cannot write half a transform onto a shape without one"));
    }
    std::string name = frame ? qualified_name(context.prefixes.presentation, "xfrm")
                             : qualified_name(context.prefixes.drawing, "xfrm");
    xfrm = &insert_child_in_order(*holder, xml::XmlElement(std::move(name)));
    created = true;
  }

  if (patch.completion && (created || patch.rewriteRotation)) {
    const ShapePatch::TransformCompletion& c = *patch.completion;
    // A transform written anew states only what differs from the default. A rewrite of an
    // existing one must also clear what the deck no longer has, or the change would be lost.
    if (c.rotationDeg != 0) {
      xfrm->set_attribute_string("rot", scaled_integer_text(c.rotationDeg, kAngleScale));
    } else if (!created) {
      xfrm->remove_attribute("rot");
    }
    if (c.flipH) {
      xfrm->set_attribute("flipH", "1");
    } else if (!created) {
      xfrm->remove_attribute("flipH");
    }
    if (c.flipV) {
      xfrm->set_attribute("flipV", "1");
    } else if (!created) {
      xfrm->remove_attribute("flipV");
    }
  }

  const std::string_view a = context.prefixes.drawing;
  if (patch.offset || patch.completion) {
    xml::XmlElement* off = xfrm->first_child_mut("off");
    bool made = false;
    if (!off) {
      off = &insert_child_in_order(*xfrm, xml::XmlElement(qualified_name(a, "off")));
      made = true;
    }
    if (patch.offset || made) {
      const ShapePatch::Point& p = patch.offset ? *patch.offset : patch.currentOffset;
      off->set_attribute_string("x", integer_text(p.x));
      off->set_attribute_string("y", integer_text(p.y));
    }
  }
  if (patch.size || patch.completion) {
    xml::XmlElement* ext = xfrm->first_child_mut("ext");
    bool made = false;
    if (!ext) {
      ext = &insert_child_in_order(*xfrm, xml::XmlElement(qualified_name(a, "ext")));
      made = true;
    }
    if (patch.size || made) {
      const ShapePatch::Extent& e = patch.size ? *patch.size : patch.currentSize;
      ext->set_attribute_string("cx", integer_text(e.cx));
      ext->set_attribute_string("cy", integer_text(e.cy));
    }
  }
  return Unit{};
}

Status<PptxParseError> patch_fill(xml::XmlElement& properties, const model::ShapeFill& fill,
                                  ShapeWriteContext& context) {
  auto element = fill_write_element(fill, context.prefixes.drawing, context.partName);
  if (!element.ok()) return err(std::move(element).error());
  xml::XmlElement written = std::move(element).value();
  if (auto at = child_in_place_of(properties, written.local_name())) {
    properties.children[*at] = xml::XmlNode(std::move(written));
  } else {
    insert_child_in_order(properties, std::move(written));
  }
  return Unit{};
}

void patch_adjust_values(xml::XmlElement& geometry, const std::map<std::string, double>& values,
                         std::string_view prefix) {
  xml::XmlElement* list = geometry.first_child_mut("avLst");
  if (!list) list = &insert_child_in_order(geometry, xml::XmlElement(qualified_name(prefix, "avLst")));
  // The list holds the shape's values and no others: a guide the deck no longer names would
  // otherwise read back at reopening with the file's old value.
  std::erase_if(list->children, [&](const xml::XmlNode& node) {
    const xml::XmlElement* child = node.element();
    if (!child || child->local_name() != "gd") return false;
    std::optional<std::string_view> name = child->attribute("name");
    return !name || !values.count(std::string(*name));
  });
  for (const auto& [name, value] : values) {
    std::string formula = "val " + scaled_integer_text(value, kFractionScale);
    xml::XmlElement* guide = nullptr;
    for (xml::XmlNode& node : list->children) {
      xml::XmlElement* child = node.element();
      if (child && child->local_name() == "gd" && child->attribute("name") == std::optional<std::string_view>(name)) {
        guide = child;
        break;
      }
    }
    if (guide) {
      guide->set_attribute_string("fmla", std::move(formula));
    } else {
      list->children.emplace_back(xml::XmlElement(qualified_name(prefix, "gd"))
                                      .with_attribute("name", name)
                                      .with_attribute_string("fmla", std::move(formula)));
    }
  }
}

// The n-th element child named `local` (counting only those), or null.
xml::XmlElement* nth_child(xml::XmlElement* parent, std::string_view local, uint64_t n) {
  if (!parent) return nullptr;
  for (xml::XmlNode& node : parent->children) {
    xml::XmlElement* child = node.element();
    if (!child || child->local_name() != local) continue;
    if (n == 0) return child;
    --n;
  }
  return nullptr;
}

// The text body a target writes into. A table cell may hold no body in the file (an empty cell
// reads as one empty paragraph): it is given one, with the body properties and list styles a
// body starts with, in its schema place; the paragraphs are written into it after.
xml::XmlElement* text_target_body(xml::XmlElement& shape, const SavedTextTarget& target, std::string_view prefix) {
  if (!target.cell) return shape.first_child_mut("txBody");
  xml::XmlElement* e = shape.first_child_mut("graphic");
  if (e) e = e->first_child_mut("graphicData");
  if (e) e = e->first_child_mut("tbl");
  e = nth_child(e, "tr", target.cell->row);
  e = nth_child(e, "tc", target.cell->column);
  if (!e) return nullptr;
  if (xml::XmlElement* body = e->first_child_mut("txBody")) return body;
  xml::XmlElement body(qualified_name(prefix, "txBody"));
  body.children.emplace_back(xml::XmlElement(qualified_name(prefix, "bodyPr")));
  body.children.emplace_back(xml::XmlElement(qualified_name(prefix, "lstStyle")));
  return &insert_child_in_order(*e, std::move(body));
}

}  // namespace

std::vector<xml::XmlElement> text_body_paragraphs_write(std::vector<xml::XmlElement> old_paragraphs,
                                                        const SavedTextTarget& target, ShapeWriteContext& context) {
  std::vector<xml::XmlElement> out;
  out.reserve(target.paragraphs.size());
  const size_t n = target.paragraphs.size();
  auto usable = [&](const SavedParagraph& p) { return p.sourceIndex && *p.sourceIndex < old_paragraphs.size(); };
  // A paragraph without a source is the head of a split paragraph, which stays after it: it takes
  // its run templates from the nearest paragraph after it that has a source. The templates are
  // copied before any paragraph is taken over.
  std::vector<std::optional<xml::XmlElement>> templates(n);
  {
    std::optional<size_t> next;
    for (size_t i = n; i-- > 0;) {
      const SavedParagraph& paragraph = target.paragraphs[i];
      if (usable(paragraph)) {
        next = static_cast<size_t>(*paragraph.sourceIndex);
      } else if (next) {
        templates[i] = paragraph_run_templates(old_paragraphs[*next]);
      }
    }
  }
  std::vector<bool> taken(old_paragraphs.size(), false);
  bool has_paragraph = false;
  for (size_t i = 0; i < n; ++i) {
    const SavedParagraph& paragraph = target.paragraphs[i];
    std::optional<xml::XmlElement> source = std::move(templates[i]);
    if (usable(paragraph) && !taken[*paragraph.sourceIndex]) {
      size_t index = static_cast<size_t>(*paragraph.sourceIndex);
      taken[index] = true;
      if (!paragraph.changed) {
        out.push_back(std::move(old_paragraphs[index]));
        has_paragraph = true;
        continue;
      }
      source = std::move(old_paragraphs[index]);
    }
    out.push_back(paragraph_write_element(paragraph, std::move(source), context.theme, context.prefixes));
    has_paragraph = true;
  }
  if (!has_paragraph) out.emplace_back(qualified_name(context.prefixes.drawing, "p"));
  return out;
}

namespace {

void patch_text_body(xml::XmlElement& body, const SavedTextTarget& target, ShapeWriteContext& context) {
  std::vector<xml::XmlElement> old_paragraphs;
  xml::XmlNodes children;
  for (xml::XmlNode& node : body.children) {
    if (xml::XmlElement* child = node.element()) {
      if (child->local_name() == "p") {
        old_paragraphs.push_back(std::move(*child));
      } else {
        children.push_back(std::move(node));
      }
    } else if (!trim_unicode_space(*node.text()).empty()) {
      children.push_back(std::move(node));
    }
  }
  for (xml::XmlElement& paragraph : text_body_paragraphs_write(std::move(old_paragraphs), target, context)) {
    children.emplace_back(std::move(paragraph));
  }
  body.children = std::move(children);
}

}  // namespace

void outline_patch_element(xml::XmlElement& properties, const model::ShapeOutline& outline,
                           std::string_view prefix) {
  xml::XmlElement* ln = properties.first_child_mut("ln");
  if (ln) {
    model::ShapeOutline own = parse::drawing_parse_line(*ln);
    model::ShapeOutline a = own, b = outline;
    a.width.reset();
    b.width.reset();
    if (a == b) {
      if (outline.width) {
        ln->set_attribute_string("w", integer_text(round_saturated(*outline.width)));
      } else {
        ln->remove_attribute("w");
      }
      return;
    }
  }
  xml::XmlElement written = outline_write_element(outline, prefix);
  if (ln) {
    // A pattern, picture or group line fill has no model form; when the outline's colour and
    // gradient are unchanged it is the line's fill still, and is carried over.
    model::ShapeOutline own = parse::drawing_parse_line(*ln);
    bool fill_unchanged = own.color == outline.color && own.gradient == outline.gradient;
    bool written_has_fill = first_child_index(written.children, {"noFill", "solidFill", "gradFill"}).has_value();
    if (fill_unchanged && !written_has_fill) {
      if (auto at = first_child_index(ln->children, {"pattFill", "blipFill", "grpFill"})) {
        written.children.insert(written.children.begin(), ln->children[*at]);
      }
    }
    *ln = std::move(written);
    return;
  }
  insert_child_in_order(properties, std::move(written));
}

bool shape_patch_rewrites_own_text_only(const ShapePatch& patch) {
  if (patch.offset || patch.size || patch.completion || patch.rewriteRotation || patch.name || patch.geometry ||
      patch.adjustValues || patch.fill || patch.outline || patch.textBodyRemoval || patch.childrenChanged) {
    return false;
  }
  return patch.textTargets.size() == 1 && !patch.textTargets.front().cell;
}

Status<PptxParseError> shape_element_patch(xml::XmlElement& shape, const ShapePatch& patch,
                                           ShapeWriteContext& context) {
  const std::string_view container = shape.local_name() == "grpSp" ? "grpSpPr" : "spPr";
  xml::XmlElement* properties = shape.first_child_mut(container);
  // An element that left out its properties (a file's shape without one) is given an empty one
  // in its schema place when a property is written into it; an element whose schema has no such
  // child (a graphic frame) is given none.
  const bool writes_properties = patch.offset || patch.size || patch.rewriteRotation || patch.fill || patch.outline;
  if (!properties && writes_properties) {
    const std::span<const parse::ChildRank> ranks = parse::child_order(shape.local_name());
    if (parse::child_rank_of(ranks, container) < ranks.size()) {
      properties = &insert_child_in_order(shape, xml::XmlElement(qualified_name(context.prefixes.presentation, container)));
    }
  }
  auto missing_properties = [&] {
    return err(pptx_write_error(context.partName, "shape has no properties element"));
  };

  // A rotation or flip alone rewrites the transform too.
  if (patch.offset || patch.size || patch.rewriteRotation) {
    auto done = patch_transform(shape, properties, patch, context);
    if (!done.ok()) return done;
  }
  if (patch.name) {
    // The name lives in the non-visual properties (nvSpPr, nvPicPr, nvGraphicFramePr, ...).
    for (xml::XmlNode& node : shape.children) {
      xml::XmlElement* child = node.element();
      if (!child || !child->local_name().starts_with("nv")) continue;
      if (xml::XmlElement* common = child->first_child_mut("cNvPr")) common->set_attribute_string("name", *patch.name);
      break;
    }
  }
  if (patch.fill) {
    if (!properties) return missing_properties();
    if (const auto* fill = std::get_if<model::ShapeFill>(&*patch.fill)) {
      auto done = patch_fill(*properties, *fill, context);
      if (!done.ok()) return done;
    } else {
      // Every fill choice goes, so that opening finds none and reads the shape as the deck does.
      std::erase_if(properties->children, [](const xml::XmlNode& node) {
        const xml::XmlElement* child = node.element();
        return child && parse::drawing_is_fill_element(child->local_name());
      });
    }
  }
  if (patch.outline) {
    if (!properties) return missing_properties();
    if (const auto* outline = std::get_if<model::ShapeOutline>(&*patch.outline)) {
      outline_patch_element(*properties, *outline, context.prefixes.drawing);
    } else if (auto at = first_child_index(properties->children, {"ln"})) {
      properties->children.erase(properties->children.begin() + static_cast<std::ptrdiff_t>(*at));
    }
  }
  if (patch.geometry || patch.adjustValues) {
    if (!properties) return missing_properties();
    xml::XmlElement* geometry = properties->first_child_mut("prstGeom");
    if (!geometry) {
      return err(pptx_write_error(context.partName, "cannot write adjustments onto a shape without preset geometry"));
    }
    if (patch.geometry) geometry->set_attribute_string("prst", *patch.geometry);
    if (patch.adjustValues) patch_adjust_values(*geometry, *patch.adjustValues, context.prefixes.drawing);
  }
  if (patch.textBodyRemoval) {
    if (auto at = first_child_index(shape.children, {"txBody"})) {
      shape.children.erase(shape.children.begin() + static_cast<std::ptrdiff_t>(*at));
    }
  }
  for (const SavedTextTarget& target : patch.textTargets) {
    xml::XmlElement* body = text_target_body(shape, target, context.prefixes.drawing);
    if (!body) return err(pptx_write_error(context.partName, "text target has no body"));
    patch_text_body(*body, target, context);
  }
  if (patch.childrenChanged) return shape_tree_sync(shape, patch.children, context);
  return Unit{};
}

}  // namespace qp::save
