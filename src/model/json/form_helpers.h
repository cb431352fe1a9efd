// Small additions to the JSON layer's declarations that the model types need:
//
//   JsonViaForm<M, Form, Conv>   a model type whose JSON form is declared on another C++ type
//                                (a std::variant-based "form" that the layer's TaggedEnum can
//                                describe); Conv::to_form / Conv::from_form convert.
//   write_record_omitting_defaults<R>
//                                the writer of a declared record that leaves out every defaulted
//                                member holding its default value (the layer's write rules have
//                                no "omit when equal to the default").
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <tuple>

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

namespace qp::model::jsonform {
// The default that a `defaulted` member takes (through a parameter, so that a known function
// address is not tested in place).
template <class T>
T member_default(T (*make)()) {
  return make ? make() : T{};
}
}  // namespace qp::model::jsonform

namespace qp::json {

template <DeclaredRecord R, class S>
void write_record_omitting_defaults(JsonWriter<S>& w, const R& v) {
  using IO = RecordIO<R>;
  w.raw('{');
  bool first = true;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          const auto& f = std::get<I>(IO::fields);
          const auto& x = v.*f.member;
          if (!w.ok()) return;
          if (f.defaulted) {
            using T = typename IO::template FieldType<I>;
            if (x == model::jsonform::member_default<T>(f.make_default)) return;
          } else if (detail::leave_out(f.write, x)) {
            return;
          }
          if (!first) w.raw(',');
          first = false;
          w.key(f.name);
          w.set_field(f.name);
          JsonType<typename IO::template FieldType<I>>::write(w, x);
        }(),
        ...);
  }(std::make_index_sequence<IO::N>{});
  w.raw('}');
}

}  // namespace qp::json
