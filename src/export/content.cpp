/*
 * Builds ExportMark values by selecting a variant alternative by index, from a mark kind or from
 * an underline style.
 */
#include "export/content.h"

namespace qp::exporting {

ExportMark ExportMark::of(MarkKind kind) {
  ExportMark m;
  // The indices follow the order of the alternatives in value, so reordering those means
  // renumbering here and in underline().
  switch (kind) {
    case MarkKind::Bold: m.value.emplace<0>(); break;
    case MarkKind::Italic: m.value.emplace<1>(); break;
    case MarkKind::Underline: m.value.emplace<2>(); break;
    case MarkKind::Superscript: m.value.emplace<3>(); break;
    case MarkKind::Subscript: m.value.emplace<4>(); break;
    case MarkKind::SmallCaps: m.value.emplace<5>(); break;
    case MarkKind::AllCaps: m.value.emplace<6>(); break;
  }
  return m;
}

ExportMark ExportMark::underline(std::string style) {
  ExportMark m;
  m.value.emplace<2>(UnderlineMark{std::move(style)});
  return m;
}

}  // namespace qp::exporting
