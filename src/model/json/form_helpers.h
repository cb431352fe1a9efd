// JsonViaForm<M, Form, Conv>: a model type whose JSON form is declared on another C++ type (a
// std::variant-based "form" that the layer's TaggedEnum can describe, or a record shaped as the
// JSON has it); Conv::to_form / Conv::from_form convert.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "json/record.h"
#include "json/types.h"

namespace qp::json {

template <class M, class Form, class Conv>
struct JsonViaForm {
  static std::string expecting() { return JsonType<Form>::expecting(); }
  static bool read(JsonReader& r, M& out) {
    Form f{};
    if (!JsonType<Form>::read(r, f)) return false;
    out = Conv::from_form(std::move(f));
    return true;
  }
  static bool read_content(ContentReader& c, const JsonValue& v, M& out) {
    Form f{};
    if (!JsonType<Form>::read_content(c, v, f)) return false;
    out = Conv::from_form(std::move(f));
    return true;
  }
  template <class S>
  static void write(JsonWriter<S>& w, const M& v) {
    JsonType<Form>::write(w, Conv::to_form(v));
  }
};

}  // namespace qp::json
