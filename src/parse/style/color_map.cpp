/*
 * Reads a color map element into a list of name and slot pairs that holds only the departures from
 * the default mapping, and picks which map applies to a slide. The choice takes one whole map,
 * from the slide, layout or master, and never mixes entries of several.
 */
#include "parse/style/color_map.h"

#include <string>
#include <string_view>

#include "parse/package/default_theme.h"

namespace qp::parse {
namespace {

std::string_view long_form(std::string_view name) {
  if (name == "bg1") return "background1";
  if (name == "tx1") return "text1";
  if (name == "bg2") return "background2";
  if (name == "tx2") return "text2";
  return name;
}

// Expects a name already put through long_form: text1 set to dk1 is a default, while other names,
// such as accent1, default to themselves.
bool restates_default(std::string_view name, std::string_view value) {
  if (name == "text1") return value == "dk1";
  if (name == "text2") return value == "dk2";
  if (name == "background1") return value == "lt1";
  if (name == "background2") return value == "lt2";
  return value == name;
}

}  // namespace

model::ColorMap parse_color_map(const xml::XmlElement& element) {
  model::ColorMap map;
  for (const xml::XmlAttribute& attr : element.attributes) {
    const std::string_view name = long_form(attr.name);
    if (restates_default(name, attr.value)) continue;
    if (!default_color_scheme_slot(attr.value)) continue;
    bool replaced = false;
    // Short and long spellings share one key, so bg1="dk1" followed by background1="dk2" leaves a
    // single entry, background1 with dk2.
    for (auto& entry : map) {
      if (entry.first == name) {
        entry.second = attr.value;
        replaced = true;
        break;
      }
    }
    if (!replaced) map.emplace_back(std::string(name), attr.value);
  }
  return map;
}

const model::ColorMap* pptx_package_effective_color_map_source(const model::Slide* slide,
                                                               const model::SlideLayout* layout,
                                                               const model::SlideMaster* master) {
  // An override counts by its presence, even when its map is empty because it restates the
  // defaults. The pointer refers into the argument that supplied it.
  if (slide && slide->colorMapOverride) return &*slide->colorMapOverride;
  if (layout && layout->colorMapOverride) return &*layout->colorMapOverride;
  if (master) return &master->colorMap;
  return nullptr;
}

model::ColorMap pptx_package_effective_color_map(const model::Slide* slide,
                                                 const model::SlideLayout* layout,
                                                 const model::SlideMaster* master) {
  const model::ColorMap* source = pptx_package_effective_color_map_source(slide, layout, master);
  return source ? *source : model::ColorMap{};
}

}  // namespace qp::parse
