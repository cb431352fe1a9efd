/*
 * Builds a paragraph's XML from the saved model, on top of the source element when there is one.
 * The source's children are split into runs and everything else; properties are edited among the
 * latter, the runs go through paragraph_reconcile_runs, and the two lists are then joined.
 * Separately, paragraph_run_templates reduces a paragraph to plain runs and breaks.
 */
#include "save/paragraph_writer.h"

#include "base/number_text.h"
#include "base/number_readers.h"
#include "save/child_order.h"
#include "save/element_edit.h"
#include "save/run_reconcile.h"

namespace qp::save {

namespace {

xml::XmlElement bullet_element(const model::Bullet& bullet, std::string_view prefix) {
  if (auto* c = std::get_if<model::Bullet::Character>(&bullet.value)) {
    return xml::XmlElement(qualified_name(prefix, "buChar")).with_attribute("char", c->value);
  }
  if (auto* n = std::get_if<model::Bullet::AutoNumber>(&bullet.value)) {
    xml::XmlElement e = xml::XmlElement(qualified_name(prefix, "buAutoNum")).with_attribute("type", n->scheme);
    // A start of 1 is the format's default and is left out, unless `restart` asks for it to be
    // written.
    if (n->startAt != 1 || n->restart) e.set_attribute_string("startAt", u64_text(n->startAt));
    return e;
  }
  // An explicit buNone switches off an inherited bullet, whereas a paragraph without a bullet
  // value gets no such element and keeps inheriting.
  return xml::XmlElement(qualified_name(prefix, "buNone"));
}

void write_properties(const SavedParagraph& paragraph, xml::XmlNodes& others,
                      std::string_view prefix) {
  xml::XmlElement* ppr = xml::xml_child_by_local_name_mut(others, "pPr");
  if (!ppr) {
    // Returning here avoids adding an empty pPr to a paragraph that has only default properties.
    if (paragraph.level == 0 && !paragraph.alignment && !paragraph.bullet) return;
    ppr = &insert_child_in_order(others, "p", xml::XmlElement(qualified_name(prefix, "pPr")));
  }
  if (paragraph.alignment) {
    ppr->set_attribute("algn", *paragraph.alignment);
  } else {
    // Without the attribute the alignment is inherited again; a stale value would override that.
    ppr->remove_attribute("algn");
  }
  if (paragraph.level != 0) {
    ppr->set_attribute_string("lvl", u64_text(paragraph.level));
  } else {
    ppr->remove_attribute("lvl");
  }
  // The old bullet goes before the new one is inserted, so that a change from buChar to buAutoNum
  // does not leave both.
  remove_children_named(ppr->children, {"buAutoNum", "buNone", "buChar"});
  if (paragraph.bullet) {
    insert_child_in_order(*ppr, bullet_element(*paragraph.bullet, prefix));
  }
}

}  // namespace

xml::XmlElement paragraph_write_element(const SavedParagraph& paragraph,
                                        std::optional<xml::XmlElement> source, ThemeContext theme,
                                        const NamespacePrefixes& prefixes) {
  const std::string_view prefix = prefixes.drawing;
  xml::XmlElement out = source ? xml::XmlElement(std::move(source->name))
                               : xml::XmlElement(qualified_name(prefix, "p"));
  std::vector<xml::XmlElement> runs;
  xml::XmlNodes others;
  if (source) {
    out.attributes = std::move(source->attributes);
    for (xml::XmlNode& node : source->children) {
      if (xml::XmlElement* child = node.element()) {
        std::string_view local = child->local_name();
        if (local == "r" || local == "br" || local == "fld") {
          runs.push_back(std::move(*child));
        } else {
          others.push_back(std::move(node));
        }
      } else if (!trim_unicode_space(*node.text()).empty()) {
        // Blank text between elements is dropped; other text is kept with the non-run children.
        others.push_back(std::move(node));
      }
    }
  }

  // When the properties did not change, the source's pPr stays as it was read.
  if (!source || paragraph.propertiesChanged) write_properties(paragraph, others, prefix);

  std::vector<xml::XmlElement> new_runs =
      paragraph_reconcile_runs(std::move(runs), paragraph.runs, theme, prefixes);

  // endParaRPr has to stay last, so the runs go in before it: pPr and endParaRPr with two runs
  // give pPr, run, run, endParaRPr.
  size_t at = first_child_index(others, {"endParaRPr"}).value_or(others.size());
  xml::XmlNodes children;
  children.reserve(others.size() + new_runs.size());
  for (size_t i = 0; i < at; ++i) children.push_back(std::move(others[i]));
  for (xml::XmlElement& run : new_runs) children.emplace_back(std::move(run));
  for (size_t i = at; i < others.size(); ++i) children.push_back(std::move(others[i]));
  out.children = std::move(children);
  return out;
}

xml::XmlElement paragraph_run_templates(const xml::XmlElement& paragraph) {
  xml::XmlElement out(paragraph.name);
  for (const xml::XmlNode& node : paragraph.children) {
    const xml::XmlElement* child = node.element();
    if (!child) continue;
    const std::string_view local = child->local_name();
    if (local == "r" || local == "br") {
      out.children.emplace_back(*child);
    } else if (local == "fld") {
      // A field becomes an ordinary run with its formatting and text; its own attributes are not
      // carried over.
      xml::XmlElement run(qualified_name(element_prefix(*child), "r"));
      if (const xml::XmlElement* rpr = child->first_child("rPr")) run.children.emplace_back(*rpr);
      if (const xml::XmlElement* t = child->first_child("t")) run.children.emplace_back(*t);
      out.children.emplace_back(std::move(run));
    }
  }
  return out;
}

}  // namespace qp::save
