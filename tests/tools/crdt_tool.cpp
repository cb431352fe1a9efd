// crdt_tool: a test-only driver of the collaborative document for the Python interop tests.
// Reads commands, one per line, from stdin and answers each with one line on stdout:
// "ok" [result] or "err" message.
//
//   new NAME CLIENT              create a document
//   apply NAME HEX               apply an update -> ok applied|pending
//   sv NAME                      state vector -> ok HEX
//   update NAME [SVHEX]          state beyond a state vector (default empty) -> ok HEX
//   mapset NAME ROOT KEY JSON    set a plain value in a root map
//   mapsetbin NAME ROOT KEY HEX  set a byte buffer in a root map
//   mapsettype NAME ROOT KEY map|array   set a new nested type
//   mapdel NAME ROOT KEY         delete a key of a root map
//   arrins NAME ROOT INDEX JSONARRAY     insert plain values into a root array
//   arrdel NAME ROOT INDEX LEN   remove from a root array
//   json NAME ROOT:KIND...       content of the named roots as JSON (kind map or array)
//   pending NAME                 -> ok 1|0
//   check NAME                   store invariants -> ok | err description
//   reencode HEX                 decode strictly and encode again -> ok HEX
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crdt/any.h"
#include "crdt/apply_update.h"
#include "crdt/array.h"
#include "crdt/doc.h"
#include "crdt/map.h"
#include "crdt/update_decoder.h"
#include "crdt/update_encoder.h"

using namespace qp::crdt;

namespace {

std::string to_hex(const std::string& b) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) out += d[c >> 4], out += d[c & 15];
  return out;
}

bool from_hex(const std::string& h, std::string& out) {
  if (h.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < h.size(); i += 2) {
    auto v = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    int a = v(h[i]), b = v(h[i + 1]);
    if (a < 0 || b < 0) return false;
    out += static_cast<char>(a * 16 + b);
  }
  return true;
}

void dump(const Value& v, std::string& out, int depth);

void dump_any(const Any& a, std::string& out) {
  if (a.kind() == Any::Kind::Bytes) {
    out += "{\"$bytes\":\"" + to_hex(a.as_string()) + "\"}";
  } else {
    out += any_to_json(a);
  }
}

void dump_branch(const Branch* b, std::string& out, int depth) {
  if (depth > 50) {
    out += "null";
    return;
  }
  if (b->type == TypeRef::Map) {
    out += "{";
    bool first = true;
    for (auto& [k, v] : map_entries(b)) {
      if (!first) out += ",";
      first = false;
      out += any_to_json(Any::string(k)) + ":";
      dump(v, out, depth + 1);
    }
    out += "}";
  } else {
    out += "[";
    bool first = true;
    for (auto& v : array_values(b)) {
      if (!first) out += ",";
      first = false;
      dump(v, out, depth + 1);
    }
    out += "]";
  }
}

void dump(const Value& v, std::string& out, int depth) {
  switch (v.kind) {
    case Value::Kind::Any: dump_any(v.any, out); break;
    case Value::Kind::Type: dump_branch(v.type, out, depth); break;
    case Value::Kind::Doc: out += "{\"$doc\":" + any_to_json(Any::string(v.doc_guid)) + "}"; break;
  }
}

}  // namespace

int main() {
  std::map<std::string, std::unique_ptr<Doc>> docs;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd, name;
    in >> cmd;
    auto reply = [](const std::string& s) { std::cout << s << "\n" << std::flush; };
    if (cmd == "reencode") {
      std::string hex, bytes;
      in >> hex;
      if (!from_hex(hex, bytes)) { reply("err bad hex"); continue; }
      auto u = decode_update(bytes);
      if (!u) { reply("err " + u.error().message()); continue; }
      reply("ok " + to_hex(encode_update(*u)));
      continue;
    }
    in >> name;
    if (cmd == "new") {
      uint64_t client = 0;
      in >> client;
      auto d = Doc::create(client);
      if (!d) { reply("err " + d.error().message()); continue; }
      docs[name] = std::move(*d);
      reply("ok");
      continue;
    }
    auto it = docs.find(name);
    if (it == docs.end()) { reply("err no such document"); continue; }
    Doc& doc = *it->second;
    auto root = [&](const std::string& r, TypeRef t) { return doc.get_or_create_root(r, t); };
    if (cmd == "apply") {
      std::string hex, bytes;
      in >> hex;
      if (!from_hex(hex, bytes)) { reply("err bad hex"); continue; }
      auto u = decode_update(bytes);
      if (!u) { reply("err " + u.error().message()); continue; }
      auto txn = doc.transact("remote");
      auto r = apply_update(*txn, std::move(*u));
      txn->commit();
      if (!r) { reply("err " + r.error().message()); continue; }
      reply(*r == ApplyOutcome::Applied ? "ok applied" : "ok pending");
    } else if (cmd == "sv") {
      reply("ok " + to_hex(encode_state_vector(doc)));
    } else if (cmd == "update") {
      std::string hex, bytes;
      in >> hex;
      StateVector sv;
      if (!hex.empty()) {
        if (!from_hex(hex, bytes)) { reply("err bad hex"); continue; }
        auto d = decode_state_vector(bytes);
        if (!d) { reply("err " + d.error().message()); continue; }
        sv = *d;
      }
      reply("ok " + to_hex(encode_state_as_update(doc, sv)));
    } else if (cmd == "mapset" || cmd == "mapsetbin" || cmd == "mapsettype" || cmd == "mapdel") {
      std::string r, key, arg;
      in >> r >> key;
      std::getline(in, arg);
      if (!arg.empty() && arg[0] == ' ') arg.erase(0, 1);
      auto m = root(r, TypeRef::Map);
      if (!m) { reply("err " + m.error().message()); continue; }
      auto txn = doc.transact("local");
      if (cmd == "mapdel") {
        map_remove(*txn, *m, key);
        reply("ok");
        continue;
      }
      Input input;
      if (cmd == "mapset") {
        Any a;
        if (!any_from_json(arg, a)) { reply("err bad json"); continue; }
        input = Input::value(std::move(a));
      } else if (cmd == "mapsetbin") {
        std::string bytes;
        if (!from_hex(arg, bytes)) { reply("err bad hex"); continue; }
        input = Input::binary(bytes);
      } else {
        input = Input::shared(arg == "array" ? TypeRef::Array : TypeRef::Map);
      }
      auto s = map_set(*txn, *m, key, std::move(input));
      reply(s ? "ok" : "err " + s.error().message());
    } else if (cmd == "arrins" || cmd == "arrdel") {
      std::string r;
      uint64_t index = 0;
      in >> r >> index;
      auto a = root(r, TypeRef::Array);
      if (!a) { reply("err " + a.error().message()); continue; }
      auto txn = doc.transact("local");
      if (cmd == "arrdel") {
        uint64_t len = 0;
        in >> len;
        auto s = array_remove(*txn, *a, index, len);
        reply(s ? "ok" : "err " + s.error().message());
        continue;
      }
      std::string arg;
      std::getline(in, arg);
      Any vals;
      if (!any_from_json(arg, vals) || vals.kind() != Any::Kind::Array) { reply("err bad json"); continue; }
      std::vector<Input> inputs;
      for (auto& v : vals.as_array()) inputs.push_back(Input::value(v));
      auto s = array_insert(*txn, *a, index, std::move(inputs));
      reply(s ? "ok" : "err " + s.error().message());
    } else if (cmd == "json") {
      std::string spec, out = "{";
      bool first = true, bad = false;
      while (in >> spec) {
        auto colon = spec.find(':');
        std::string r = spec.substr(0, colon), kind = spec.substr(colon + 1);
        auto b = root(r, kind == "map" ? TypeRef::Map : TypeRef::Array);
        if (!b) { bad = true; break; }
        if (!first) out += ",";
        first = false;
        out += any_to_json(Any::string(r)) + ":";
        dump_branch(*b, out, 0);
      }
      reply(bad ? "err root kind" : "ok " + out + "}");
    } else if (cmd == "pending") {
      reply(has_pending(doc) ? "ok 1" : "ok 0");
    } else if (cmd == "check") {
      std::string problem = store_check_invariants(doc.store());
      reply(problem.empty() ? "ok" : "err " + problem);
    } else {
      reply("err unknown command");
    }
  }
  return 0;
}
