// Small helpers shared by the collaborative-document tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <algorithm>

#include "crdt_describe.h"
#include "crdt/any.h"
#include "crdt/apply_update.h"
#include "crdt/array.h"
#include "crdt/doc.h"
#include "crdt/map.h"
#include "crdt/text.h"
#include "base/utf.h"
#include "crdt/update_decoder.h"
#include "crdt/update_encoder.h"

namespace qp::crdt {
// Values print as JSON in test failures.
inline void PrintTo(const Any& a, std::ostream* os) { *os << any_to_json(a); }
}  // namespace qp::crdt

namespace qp::crdt::test {

inline std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

inline std::string fixture(const std::string& name) {
  std::ifstream f(std::string(QP_TEST_DATA_DIR) + "/crdt/" + name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline std::unique_ptr<Doc> new_doc(uint64_t client) { return std::move(Doc::create(client).value()); }

// Applies update bytes in one transaction; fails the test on a refusal.
inline ApplyOutcome apply_bytes(Doc& doc, const std::string& update, std::string origin = "remote") {
  auto decoded = decode_update(update);
  EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error().message());
  if (!decoded.ok()) return ApplyOutcome::Pending;
  auto txn = doc.transact(std::move(origin));
  auto r = apply_update(*txn, std::move(*decoded));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  txn->commit();
  EXPECT_EQ(store_check_invariants(doc.store()), "");
  return r.ok() ? *r : ApplyOutcome::Pending;
}

// The JSON fixture of that name, read as a value.
inline Any json_fixture(const std::string& name) {
  Any v;
  EXPECT_TRUE(any_from_json(fixture(name), v)) << name;
  return v;
}

inline std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// The value with object members sorted by key, at every level, for order-free comparison.
inline Any canonical(const Any& v) {
  if (v.kind() == Any::Kind::Array) {
    Any::Array out;
    for (const Any& e : v.as_array()) out.push_back(canonical(e));
    return Any::array(std::move(out));
  }
  if (v.kind() != Any::Kind::Object) return v;
  Any::Object out;
  for (const auto& [k, e] : v.as_object()) out.emplace_back(k, canonical(e));
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return Any::object(std::move(out));
}

// A text's chunks in the form of a Yjs delta: [{"insert": text | embed, "attributes": {...}}],
// a nested map embed written as {"$map": {entries}}.
inline Any delta_of(const Branch* text) {
  Any::Array ops;
  for (const TextChunk& c : text_chunks(text)) {
    Any::Object op;
    if (!c.is_embed) {
      op.emplace_back("insert", Any::string(c.text));
    } else if (c.embed.kind == Value::Kind::Type) {
      Any::Object entries;
      for (auto& [k, v] : map_entries(c.embed.type)) entries.emplace_back(k, v.any);
      op.emplace_back("insert", Any::object({{"$map", Any::object(std::move(entries))}}));
    } else {
      op.emplace_back("insert", c.embed.any);
    }
    if (!c.attributes.empty()) op.emplace_back("attributes", Any::object(c.attributes));
    ops.push_back(Any::object(std::move(op)));
  }
  return canonical(Any::array(std::move(ops)));
}

inline TextAttributes attrs_of(const Any& v) {
  if (v.kind() != Any::Kind::Object) return {};
  return TextAttributes(v.as_object().begin(), v.as_object().end());
}

// Runs one text op of the fixtures: ["ins", index, text, attrs|null], ["embed", index, value,
// attrs] (value {"$map": entries} embeds a nested map), ["fmt", index, length, attrs],
// ["del", index, length].
inline void run_text_op(Transaction& txn, Branch* text, const Any& op) {
  const auto& a = op.as_array();
  const std::string& kind = a[0].as_string();
  auto index = static_cast<uint64_t>(a[1].as_number());
  if (kind == "ins") {
    TextAttributes attrs = attrs_of(a[3]);
    bool inherit = a[3].kind() == Any::Kind::Null;
    ASSERT_TRUE(text_insert(txn, text, index, a[2].as_string(), inherit ? nullptr : &attrs).ok());
  } else if (kind == "embed") {
    const Any& v = a[2];
    bool nested = v.kind() == Any::Kind::Object && v.as_object().size() == 1 && v.as_object()[0].first == "$map";
    auto e = text_insert_embed(txn, text, index, nested ? Input::shared(TypeRef::Map) : Input::value(v), attrs_of(a[3]));
    ASSERT_TRUE(e.ok());
    if (nested) {
      for (const auto& [k, x] : v.as_object()[0].second.as_object()) {
        ASSERT_TRUE(map_set(txn, *e, k, Input::value(x)).ok());
      }
    }
  } else if (kind == "fmt") {
    ASSERT_TRUE(text_format(txn, text, index, static_cast<uint64_t>(a[2].as_number()), attrs_of(a[3])).ok());
  } else if (kind == "del") {
    ASSERT_TRUE(text_delete(txn, text, index, static_cast<uint64_t>(a[2].as_number())).ok());
  } else {
    FAIL() << "unknown op " << kind;
  }
}

}  // namespace qp::crdt::test
