// Fuzzes the bounded XML reader under several limit sets. A tree that reads must serialize to
// markup that reads again, and serializing is idempotent from the second generation on (the first
// may turn an empty text node into nothing, and controls into U+FFFD). The AlternateContent choice
// and the bounded view run over every accepted tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "xml/alternate_content.h"
#include "xml/reader.h"
#include "xml/serializer.h"
#include "xml/view.h"

namespace fuzz_xml_reader {

namespace {

using namespace qp::xml;

ParseLimits limit_set(uint8_t which) {
  ParseLimits l;
  switch (which % 3) {
    case 0:
      break;  // the defaults
    case 1:
      l.max_xml_events = 200;
      l.max_xml_depth = 6;
      l.max_attributes_per_element = 3;
      l.max_attribute_bytes = 32;
      l.max_xml_text_bytes = 256;
      break;
    case 2:
      l.max_xml_depth = 1u << 20;  // far past any recursion the stack could hold
      break;
  }
  return l;
}

std::string reserialize(std::string_view bytes) {
  ParseLimits generous;
  generous.max_xml_depth = 1u << 20;
  ParseBudget budget(generous);
  auto tree = xml_parse_part(bytes, "again.xml", budget);
  if (!tree.ok()) std::abort();  // our own output must read
  return xml_serialize_part(*tree);
}

}  // namespace

QP_FUZZ_TARGET(xml_reader) {
  if (size == 0) return 0;
  const ParseLimits limits = limit_set(data[0]);
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  ParseBudget budget(limits);
  auto tree = xml_parse_part(input, "fuzz.xml", budget);
  if (!tree.ok()) {
    (void)tree.error().message();
    return 0;
  }
  const XmlElement& root = *tree;

  std::string first = xml_serialize_part(root);
  std::string second = reserialize(first);
  std::string third = reserialize(second);
  if (second != third) std::abort();

  XmlElement copy = root;
  if (!(copy == root)) std::abort();
  (void)root.text();
  for (const XmlElement* ac : root.find_descendants("AlternateContent")) {
    if (auto i = xml_choose_alternate_content(*ac); i && *i >= ac->children.size()) std::abort();
  }
  int context = 0;
  uint64_t view_budget = 1000;
  auto view = xml_element_view(root, context, view_budget);
  (void)view;
  return 0;
}

}  // namespace fuzz_xml_reader
