// A text description of a document's whole observable state, shared by the unit tests and the
// update fuzz target (so it needs no test framework).
#pragma once

#include <string>

#include "base/utf.h"
#include "crdt/apply_update.h"
#include "crdt/array.h"
#include "crdt/doc.h"
#include "crdt/map.h"
#include "crdt/text.h"
#include "crdt/update_encoder.h"

namespace qp::crdt::test {

inline std::string hex(const std::string& b) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) out += d[c >> 4], out += d[c & 15];
  return out;
}

// Everything a refused update must leave as it was, as one text: each root's content (nested
// types included) and list length, the whole state as an update (structs, pending structs and
// the delete set), the state vector, the pending flag and the store's invariants.
inline void describe_branch(const Branch* b, std::string& out, int depth);
inline void describe_value(const Value& v, std::string& out, int depth) {
  if (v.kind == Value::Kind::Type) describe_branch(v.type, out, depth + 1);
  else if (v.kind == Value::Kind::Doc) out += "doc:" + v.doc_guid;
  else out += any_to_json(v.any);
}
inline void describe_branch(const Branch* b, std::string& out, int depth) {
  if (depth > 20) return;
  out += "<" + std::to_string(static_cast<int>(b->type)) + " len " + std::to_string(b->length) + ">{";
  for (auto& [k, v] : map_entries(b)) {
    out += k + "=";
    describe_value(v, out, depth);
    out += ",";
  }
  out += "}[";
  if (b->type == TypeRef::Text) {
    for (const TextChunk& c : text_chunks(b)) {
      out += c.is_embed ? "embed" : c.text;
      for (auto& [k, v] : c.attributes) out += "|" + k + "=" + any_to_json(v);
      out += ",";
    }
  } else {
    for (const Value& v : array_values(b)) {
      describe_value(v, out, depth);
      out += ",";
    }
  }
  out += "]";
}
inline std::string describe_doc(const Doc& doc) {
  std::string out;
  for (const std::string& name : doc.root_names()) {
    out += name + ":";
    describe_branch(doc.find_root(name), out, 0);
    out += "\n";
  }
  out += "state " + hex(encode_state_as_update(doc)) + "\n";
  out += "sv " + hex(encode_state_vector(doc)) + "\n";
  out += std::string("pending ") + (has_pending(doc) ? "yes" : "no") + "\n";
  out += store_check_invariants(doc.store());
  return out;
}

}  // namespace qp::crdt::test
