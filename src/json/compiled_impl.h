// The definitions behind CompiledJson (json/compiled.h), for the one source file that
// instantiates a compiled type:
//   template struct qp::json::CompiledJson<T>;
#pragma once

#include <string>

#include "json/compiled.h"
#include "json/enums.h"
#include "json/record.h"

namespace qp::json {

namespace detail {

// The implementation a compiled type forwards to.
template <class T, class Impl>
struct CompiledImpl {
  using type = Impl;
};
// Chosen when no Impl is named. It must forward to RecordIO and not to JsonType<T>, which for a
// compiled type derives from CompiledJson and would lead straight back here.
template <DeclaredRecord T>
struct CompiledImpl<T, void> {
  using type = RecordIO<T>;
};
// A type that is neither a declared record nor a declared tagged enumeration keeps void as its
// implementation, so instantiating it does not compile.
template <DeclaredTaggedEnum T>
struct CompiledImpl<T, void> {
  using type = TaggedIO<T>;
};

}  // namespace detail

template <class T, class Impl>
std::string CompiledJson<T, Impl>::expecting() {
  return detail::CompiledImpl<T, Impl>::type::expecting();
}

template <class T, class Impl>
bool CompiledJson<T, Impl>::read(JsonReader& r, T& out) {
  return detail::CompiledImpl<T, Impl>::type::read(r, out);
}

template <class T, class Impl>
bool CompiledJson<T, Impl>::read_content(ContentReader& c, const JsonValue& v, T& out) {
  // Uses the same implementation as read, so buffered and direct reading follow one declaration.
  return detail::CompiledImpl<T, Impl>::type::read_content(c, v, out);
}

template <class T, class Impl>
void CompiledJson<T, Impl>::write(JsonWriter<AnySink>& w, const T& v) {
  // The implementation's writer is instantiated here, for AnySink; the overloads below all end up
  // in this one.
  detail::CompiledImpl<T, Impl>::type::write(w, v);
}

template <class T, class Impl>
void CompiledJson<T, Impl>::write(JsonWriter<StringSink>& w, const T& v) {
  // The lambda's argument is a JsonWriter<AnySink>, so this call picks the AnySink overload and
  // does not recurse.
  write_through_any(w, [&](JsonWriter<AnySink>& any) { write(any, v); });
}

template <class T, class Impl>
void CompiledJson<T, Impl>::write(JsonWriter<CountingSink>& w, const T& v) {
  write_through_any(w, [&](JsonWriter<AnySink>& any) { write(any, v); });
}

template <class T, class Impl>
void CompiledJson<T, Impl>::write(JsonWriter<BudgetSink>& w, const T& v) {
  write_through_any(w, [&](JsonWriter<AnySink>& any) { write(any, v); });
}

}  // namespace qp::json
