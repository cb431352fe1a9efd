// CompiledJson<T, Impl>: a JsonType<T> whose readers and writer are compiled once, in one source
// file, instead of in every unit that reads or writes a T or anything holding one. A large
// declared tree (the shape tree, a text body, a chart) expands into hundreds of readers and
// writers; declaring its root compiled keeps that expansion out of every caller and every test
// that only passes it along, which is most of the build's cost.
//
// In the header that declares T's form, right after the declaration:
//   template <> struct qp::json::JsonType<T> : qp::json::CompiledJson<T> {};
//   extern template struct qp::json::CompiledJson<T>;
// Impl is the implementation that would otherwise be JsonType<T>: by default the layer's own
// reader and writer of a declared record or enumeration; a type with its own implementation
// names it, e.g. CompiledJson<Shape, NodeKindJson<Shape>>.
//
// In exactly one source file of the library that owns the header:
//   #include "json/compiled_impl.h"
//   template struct qp::json::CompiledJson<T>;
//
// The writer is compiled once, over AnySink; the three sinks of json/writer.h reach it through
// that, and a writer over any other sink does not compile.
#pragma once

#include <string>

#include "json/reader.h"
#include "json/types.h"
#include "json/value.h"
#include "json/writer.h"

namespace qp::json {

template <class T, class Impl = void>
struct CompiledJson {
  static std::string expecting();
  static bool read(JsonReader& r, T& out);
  static bool read_content(ContentReader& c, const JsonValue& v, T& out);
  static void write(JsonWriter<AnySink>& w, const T& v);
  static void write(JsonWriter<StringSink>& w, const T& v);
  static void write(JsonWriter<CountingSink>& w, const T& v);
  static void write(JsonWriter<BudgetSink>& w, const T& v);
};

}  // namespace qp::json
