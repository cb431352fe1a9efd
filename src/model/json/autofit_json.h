// The JSON form of TextAutofit: internally tagged on "type": {"type":"none"},
// {"type":"shape"}, or {"type":"normal","fontScale":F,"lineSpaceReduction":L} with both numbers
// always written (null when absent). "none" and "shape" take no positional members, so
// ["shape",1] is refused; "normal" in positional form needs both (null for absent).
//
// The model holds a kind with two optional numbers; the form below is the tagged choice that
// the JSON layer describes. A scale held beside "none" or "shape" has no JSON form.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <tuple>
#include <variant>

#include "json/enums.h"
#include "json/record.h"
#include "model/json/form_helpers.h"
#include "model/text.h"

namespace qp::model::jsonform {

struct AutofitNone {};
struct AutofitShape {};
struct AutofitNormal {
  std::optional<double> fontScale;
  std::optional<double> lineSpaceReduction;
};
struct TextAutofitForm {
  std::variant<AutofitNone, AutofitShape, AutofitNormal> value;
};

struct TextAutofitConv {
  static TextAutofitForm to_form(const TextAutofit& a) {
    switch (a.type) {
      case TextAutofit::Type::None: return {AutofitNone{}};
      case TextAutofit::Type::Shape: return {AutofitShape{}};
      case TextAutofit::Type::Normal: return {AutofitNormal{a.fontScale, a.lineSpaceReduction}};
    }
    return {AutofitNone{}};
  }
  static TextAutofit from_form(TextAutofitForm&& f) {
    TextAutofit a;
    switch (f.value.index()) {
      case 0: a.type = TextAutofit::Type::None; break;
      case 1: a.type = TextAutofit::Type::Shape; break;
      default: {
        auto& n = std::get<AutofitNormal>(f.value);
        a.type = TextAutofit::Type::Normal;
        a.fontScale = n.fontScale;
        a.lineSpaceReduction = n.lineSpaceReduction;
      }
    }
    return a;
  }
};

}  // namespace qp::model::jsonform

// The unit variants: an object's other keys are skipped, and a positional form with any
// element is refused with "expected 0 elements in sequence".
template <>
inline constexpr bool qp::json::is_unit_variant<qp::model::jsonform::AutofitNone> = true;
template <>
inline constexpr bool qp::json::is_unit_variant<qp::model::jsonform::AutofitShape> = true;

template <>
struct qp::json::Record<qp::model::jsonform::AutofitNormal> {
  using N = qp::model::jsonform::AutofitNormal;
  static constexpr std::string_view name = "variant TextAutofit::Normal";
  static constexpr auto fields = std::make_tuple(field("fontScale", &N::fontScale),
                                                 field("lineSpaceReduction", &N::lineSpaceReduction));
};

template <>
struct qp::json::TaggedEnum<qp::model::jsonform::TextAutofitForm> {
  static constexpr std::string_view name = "TextAutofit";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "type";
  static constexpr std::array<std::string_view, 3> names = {"none", "shape", "normal"};
  static constexpr auto value = &qp::model::jsonform::TextAutofitForm::value;
  static constexpr bool variant_index = true;
};

template <>
struct qp::json::JsonType<qp::model::TextAutofit>
    : JsonViaForm<qp::model::TextAutofit, qp::model::jsonform::TextAutofitForm,
                  qp::model::jsonform::TextAutofitConv> {};
