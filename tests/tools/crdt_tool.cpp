// crdt_tool: a test-only driver of the collaborative document for the Python interop tests.
// Reads commands, one per line, from stdin and answers each with one line on stdout:
// "ok" [result] or "err" message.
//
// TYPE names a shared type: a root ("m"), or a root with its kind followed by steps into nested
// types ("m:map/k1/0"): a step is a key of a map, an index of an array or the offset of an
// embed in a text, and must reach a nested type. A bare root takes the kind the command needs.
//
//   new NAME CLIENT              create a document
//   apply NAME HEX               apply an update -> ok applied|pending
//   sv NAME                      state vector -> ok HEX
//   update NAME [SVHEX]          state beyond a state vector (default empty) -> ok HEX
//   ds NAME                      the document's delete set -> ok [[client, [[clock, len]...]]...]
//   mapset NAME TYPE KEY JSON    set a plain value in a map
//   mapsetbin NAME TYPE KEY HEX  set a byte buffer in a map
//   mapsettype NAME TYPE KEY map|array|text   set a new nested type
//   mapdel NAME TYPE KEY         delete a key of a map
//   arrins NAME TYPE INDEX JSONARRAY     insert plain values into an array
//   arrinstype NAME TYPE INDEX map|array|text   insert a new nested type into an array
//   arrdel NAME TYPE INDEX LEN   remove from an array
//   json NAME ROOT:KIND...       content of the named roots (kind map, array or text), typed:
//                                shared types as {"$map": {..}}, {"$array": [..]} and
//                                {"$text": chunks}, byte buffers as {"$bytes": HEX}, bigints as
//                                {"$bigint": "N"}; integers without and floats with a fraction
//                                or exponent, as they are held
//   pending NAME                 -> ok 1|0
//   check NAME                   store invariants -> ok | err description
//   reencode HEX                 decode strictly and encode again -> ok HEX
//   inspect HEX                  what an update holds -> ok {"clients": [[client, first clock,
//                                end clock, skips]...], "ds": [[client, [[clock, len]...]]...]}
//
// Texts (text given as a JSON string, attributes as a JSON object or "-" to inherit):
//   txtins NAME TYPE INDEX ATTRS TEXTJSON     insert characters
//   txtembed NAME TYPE INDEX ATTRS JSON       embed a value; {"$map": {...}} embeds a nested
//                                             map holding those entries
//   embedset NAME TYPE INDEX KEY JSON         set an entry of the nested map embedded at INDEX
//   txtfmt NAME TYPE INDEX LEN ATTRS          format a range
//   txtdel NAME TYPE INDEX LEN                delete a range
//   txt NAME TYPE                             chunks -> ok [{"insert":..,"attributes":{..}}]
//   txtlen NAME TYPE                          -> ok LENGTH
// Undo (one manager per document; edits above run under the origin "local"):
//   undonew NAME TIMEOUT ROOT:KIND...         track "local" changes of those roots
//   tick NAME MS                              advance the document's clock (starts at 1000)
//   undo NAME | redo NAME                     -> ok 1|0
//   barrier NAME                              close the current step
//   canundo NAME                              -> ok U R (1|0 each)
//   present NAME CLIENT CLOCK                 whether that unit is present -> ok 1|0
#include <charconv>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_tool.h"
#include "crdt/any.h"
#include "crdt/apply_update.h"
#include "crdt/array.h"
#include "crdt/delete_set.h"
#include "crdt/doc.h"
#include "crdt/map.h"
#include "crdt/text.h"
#include "crdt/undo_manager.h"
#include "crdt/update_decoder.h"
#include "crdt/update_encoder.h"
#include "base/utf.h"

namespace tool_crdt_tool {

using namespace qp::crdt;
using qp::err;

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

// The nested type embedded at a text offset, or null.
Branch* embed_at(const Branch* text, uint64_t index) {
  uint64_t at = 0;
  for (auto& c : text_chunks(text)) {
    uint64_t n = c.is_embed ? 1 : qp::utf16_length(c.text);
    if (c.is_embed && at == index) return c.embed.kind == Value::Kind::Type ? c.embed.type : nullptr;
    at += n;
    if (at > index) break;
  }
  return nullptr;
}

void dump(const Value& v, std::string& out, int depth);

// A plain value, typed: numbers as they are held (floats always with a fraction or exponent).
void dump_any(const Any& a, std::string& out) {
  switch (a.kind()) {
    case Any::Kind::Bytes: out += "{\"$bytes\":\"" + to_hex(a.as_string()) + "\"}"; return;
    case Any::Kind::BigInt: out += "{\"$bigint\":\"" + std::to_string(a.as_bigint()) + "\"}"; return;
    case Any::Kind::Float32:
    case Any::Kind::Float64: {
      std::string n = any_to_json(a);
      if (n != "null" && n.find_first_of(".eE") == std::string::npos) n += ".0";
      out += n;
      return;
    }
    case Any::Kind::Object: {
      out += "{";
      bool first = true;
      for (auto& [k, v] : a.as_object()) {
        if (!first) out += ",";
        first = false;
        out += any_to_json(Any::string(k)) + ":";
        dump_any(v, out);
      }
      out += "}";
      return;
    }
    case Any::Kind::Array: {
      out += "[";
      bool first = true;
      for (auto& v : a.as_array()) {
        if (!first) out += ",";
        first = false;
        dump_any(v, out);
      }
      out += "]";
      return;
    }
    default: out += any_to_json(a); return;
  }
}

void dump_attrs(const TextAttributes& attrs, std::string& out) {
  out += "{";
  bool first = true;
  for (auto& [k, v] : attrs) {
    if (!first) out += ",";
    first = false;
    out += any_to_json(Any::string(k)) + ":";
    dump_any(v, out);
  }
  out += "}";
}

// The chunks of a text; an embedded type is written tagged like any other.
void dump_chunks(const Branch* b, std::string& out, int depth) {
  out += "[";
  bool first = true;
  for (auto& c : text_chunks(b)) {
    if (!first) out += ",";
    first = false;
    out += "{\"insert\":";
    if (c.is_embed) {
      dump(c.embed, out, depth + 1);
    } else {
      out += any_to_json(Any::string(c.text));
    }
    if (!c.attributes.empty()) {
      out += ",\"attributes\":";
      dump_attrs(c.attributes, out);
    }
    out += "}";
  }
  out += "]";
}

// A shared type, tagged with its kind.
void dump_branch(const Branch* b, std::string& out, int depth) {
  if (depth > 50) {
    out += "null";
    return;
  }
  if (b->type == TypeRef::Text) {
    out += "{\"$text\":";
    dump_chunks(b, out, depth);
    out += "}";
  } else if (b->type == TypeRef::Map) {
    out += "{\"$map\":{";
    bool first = true;
    for (auto& [k, v] : map_entries(b)) {
      if (!first) out += ",";
      first = false;
      out += any_to_json(Any::string(k)) + ":";
      dump(v, out, depth + 1);
    }
    out += "}}";
  } else {
    out += "{\"$array\":[";
    bool first = true;
    for (auto& v : array_values(b)) {
      if (!first) out += ",";
      first = false;
      dump(v, out, depth + 1);
    }
    out += "]}";
  }
}

void dump(const Value& v, std::string& out, int depth) {
  switch (v.kind) {
    case Value::Kind::Any: dump_any(v.any, out); break;
    case Value::Kind::Type: dump_branch(v.type, out, depth); break;
    case Value::Kind::Doc: out += "{\"$doc\":" + any_to_json(Any::string(v.doc_guid)) + "}"; break;
  }
}

// A delete set as [[client, [[clock, length]...]]...].
std::string delete_set_json(const DeleteSet& ds) {
  std::string out = "[";
  bool first = true;
  for (const auto& [client, ranges] : ds.clients) {
    if (!first) out += ",";
    first = false;
    out += "[" + std::to_string(client) + ",[";
    for (size_t i = 0; i < ranges.size(); ++i)
      out += (i ? ",[" : "[") + std::to_string(ranges[i].clock) + "," + std::to_string(ranges[i].length) + "]";
    out += "]]";
  }
  return out + "]";
}

TypeRef kind_named(const std::string& kind) {
  return kind == "map" ? TypeRef::Map : kind == "text" ? TypeRef::Text : TypeRef::Array;
}

// The shared type a TYPE argument names (see the header), which must be of kind `want`.
qp::Result<Branch*, std::string> find_type(Doc& doc, const std::string& spec, TypeRef want) {
  std::vector<std::string> steps;
  size_t at = 0;
  while (true) {
    size_t slash = spec.find('/', at);
    steps.push_back(spec.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  std::string root = steps[0];
  TypeRef kind = want;
  if (size_t colon = root.find(':'); colon != std::string::npos) {
    kind = kind_named(root.substr(colon + 1));
    root.erase(colon);
  } else if (steps.size() > 1) {
    return err(std::string("a path into nested types needs the root's kind"));
  }
  auto r = doc.get_or_create_root(root, kind);
  if (!r) return err(r.error().message());
  Branch* b = *r;
  for (size_t i = 1; i < steps.size(); ++i) {
    const std::string& step = steps[i];
    std::optional<Value> v;
    if (b->type == TypeRef::Map) {
      v = map_get(b, step);
    } else {
      uint64_t index = 0;
      auto [p, ec] = std::from_chars(step.data(), step.data() + step.size(), index);
      if (ec != std::errc() || p != step.data() + step.size()) return err("bad step " + step);
      if (b->type == TypeRef::Text) {
        if (Branch* e = embed_at(b, index)) v = Value::shared(e);
      } else {
        v = array_get(b, index);
      }
    }
    if (!v || v->kind != Value::Kind::Type) return err("no nested type at " + step);
    b = v->type;
  }
  if (b->type != want) return err(std::string("the path names another kind of type"));
  return b;
}

// Reads "-" (inherit: no attribute set) or a JSON object into attributes.
bool read_attrs(const std::string& text, std::optional<TextAttributes>& out) {
  if (text == "-") {
    out.reset();
    return true;
  }
  Any a;
  if (!any_from_json(text, a) || a.kind() != Any::Kind::Object) return false;
  out = TextAttributes(a.as_object().begin(), a.as_object().end());
  return true;
}

// One document of the tool, with its clock and undo manager (declared last: it goes first).
struct Session {
  std::unique_ptr<Doc> doc;
  uint64_t now = 1000;
  std::unique_ptr<UndoManager> undo;
};

}  // namespace

QP_TEST_TOOL(crdt_tool) {
  std::map<std::string, Session> docs;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd, name;
    in >> cmd;
    auto reply = [](const std::string& s) { std::cout << s << "\n" << std::flush; };
    if (cmd == "reencode" || cmd == "inspect") {
      std::string hex, bytes;
      in >> hex;
      if (!from_hex(hex, bytes)) { reply("err bad hex"); continue; }
      auto u = decode_update(bytes);
      if (!u) { reply("err " + u.error().message()); continue; }
      if (cmd == "reencode") {
        reply("ok " + to_hex(encode_update(*u)));
        continue;
      }
      std::string out = "{\"clients\":[";
      bool first = true;
      for (const ClientBlocks& cb : u->clients) {
        if (cb.blocks.empty()) continue;
        size_t skips = 0;
        for (const BlockRef& b : cb.blocks) skips += b.kind == BlockRef::Kind::Skip;
        const BlockRef& last = cb.blocks.back();
        out += std::string(first ? "" : ",") + "[" + std::to_string(cb.client) + "," +
               std::to_string(cb.blocks.front().id.clock) + "," + std::to_string(last.id.clock + last.length) + "," +
               std::to_string(skips) + "]";
        first = false;
      }
      out += "],\"ds\":" + delete_set_json(u->delete_set) + "}";
      reply("ok " + out);
      continue;
    }
    in >> name;
    if (cmd == "new") {
      uint64_t client = 0;
      in >> client;
      auto d = Doc::create(client);
      if (!d) { reply("err " + d.error().message()); continue; }
      docs.erase(name);
      // The text root is defined at once, as the Yjs peer defines it: a root that is still
      // untyped when remote marks arrive is not cleaned of redundant marks.
      (void)(*d)->get_or_create_root("t", TypeRef::Text);
      docs[name].doc = std::move(*d);
      reply("ok");
      continue;
    }
    auto it = docs.find(name);
    if (it == docs.end()) { reply("err no such document"); continue; }
    Session& session = it->second;
    Doc& doc = *session.doc;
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
      auto m = find_type(doc, r, TypeRef::Map);
      if (!m) { reply("err " + m.error()); continue; }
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
        input = Input::shared(kind_named(arg));
      }
      auto s = map_set(*txn, *m, key, std::move(input));
      reply(s ? "ok" : "err " + s.error().message());
    } else if (cmd == "arrins" || cmd == "arrdel" || cmd == "arrinstype") {
      std::string r;
      uint64_t index = 0;
      in >> r >> index;
      auto a = find_type(doc, r, TypeRef::Array);
      if (!a) { reply("err " + a.error()); continue; }
      auto txn = doc.transact("local");
      if (cmd == "arrinstype") {
        std::string kind;
        in >> kind;
        std::vector<Input> one;
        one.push_back(Input::shared(kind_named(kind)));
        auto s = array_insert(*txn, *a, index, std::move(one));
        reply(s ? "ok" : "err " + s.error().message());
        continue;
      }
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
        auto b = root(r, kind_named(kind));
        if (!b) { bad = true; break; }
        if (!first) out += ",";
        first = false;
        out += any_to_json(Any::string(r)) + ":";
        dump_branch(*b, out, 0);
      }
      reply(bad ? "err root kind" : "ok " + out + "}");
    } else if (cmd == "txtins" || cmd == "txtembed" || cmd == "txtfmt" || cmd == "txtdel" || cmd == "embedset") {
      std::string r, attrs_text, arg;
      uint64_t index = 0, len = 0;
      in >> r >> index;
      auto t = find_type(doc, r, TypeRef::Text);
      if (!t) { reply("err " + t.error()); continue; }
      if (cmd == "txtfmt" || cmd == "txtdel") in >> len;
      std::string key;
      if (cmd == "embedset") in >> key;
      if (cmd != "txtdel" && cmd != "embedset") in >> attrs_text;
      std::getline(in, arg);
      if (!arg.empty() && arg[0] == ' ') arg.erase(0, 1);
      std::optional<TextAttributes> attrs;
      if (!attrs_text.empty() && !read_attrs(attrs_text, attrs)) { reply("err bad attributes"); continue; }
      Any value;
      if ((cmd == "txtins" || cmd == "txtembed" || cmd == "embedset") && !any_from_json(arg, value)) {
        reply("err bad json");
        continue;
      }
      auto txn = doc.transact("local");
      std::string problem;
      if (cmd == "txtins") {
        if (value.kind() != Any::Kind::String) { reply("err text must be a JSON string"); continue; }
        auto st = text_insert(*txn, *t, index, value.as_string(), attrs ? &*attrs : nullptr);
        if (!st) problem = st.error().message();
      } else if (cmd == "txtembed") {
        const Any* entries = nullptr;
        if (value.kind() == Any::Kind::Object && value.as_object().size() == 1 && value.as_object()[0].first == "$map")
          entries = &value.as_object()[0].second;
        auto e = text_insert_embed(*txn, *t, index, entries ? Input::shared(TypeRef::Map) : Input::value(value),
                                   attrs ? *attrs : TextAttributes{});
        if (!e) {
          problem = e.error().message();
        } else if (entries && entries->kind() == Any::Kind::Object) {
          for (auto& [k, v] : entries->as_object()) (void)map_set(*txn, *e, k, Input::value(v));
        }
      } else if (cmd == "embedset") {
        Branch* m = embed_at(*t, index);
        if (!m) { reply("err no nested map at that offset"); continue; }
        auto st = map_set(*txn, m, key, Input::value(value));
        if (!st) problem = st.error().message();
      } else if (cmd == "txtfmt") {
        auto st = text_format(*txn, *t, index, len, attrs ? *attrs : TextAttributes{});
        if (!st) problem = st.error().message();
      } else {
        auto st = text_delete(*txn, *t, index, len);
        if (!st) problem = st.error().message();
      }
      txn->commit();
      reply(problem.empty() ? "ok" : "err " + problem);
    } else if (cmd == "txt" || cmd == "txtlen") {
      std::string r;
      in >> r;
      auto t = find_type(doc, r, TypeRef::Text);
      if (!t) { reply("err " + t.error()); continue; }
      if (cmd == "txtlen") {
        reply("ok " + std::to_string(text_length(*t)));
        continue;
      }
      std::string out;
      dump_chunks(*t, out, 0);
      reply("ok " + out);
    } else if (cmd == "undonew" || cmd == "undonewkept") {
      // "undonewkept": a manager that keeps what cleared steps held, as Yjs's does.
      uint64_t timeout = 500;
      in >> timeout;
      UndoOptions opts;
      opts.collect_released = cmd == "undonew";
      opts.capture_timeout = timeout;
      opts.tracked_origins = {"local"};
      Session* sp = &session;
      opts.clock = [sp]() { return sp->now; };
      session.undo.reset();
      session.undo = UndoManager::create(doc, std::move(opts));
      std::string spec;
      bool bad = false;
      while (in >> spec) {
        auto colon = spec.find(':');
        std::string r = spec.substr(0, colon), kind = spec.substr(colon + 1);
        auto b = root(r, kind_named(kind));
        if (!b) { bad = true; break; }
        session.undo->add_to_scope(*b);
      }
      reply(bad ? "err root kind" : "ok");
    } else if (cmd == "tick") {
      uint64_t ms = 0;
      in >> ms;
      session.now += ms;
      reply("ok");
    } else if (cmd == "undo" || cmd == "redo" || cmd == "barrier" || cmd == "canundo") {
      if (!session.undo) { reply("err no undo manager"); continue; }
      UndoManager& um = *session.undo;
      if (cmd == "barrier") {
        um.stop_capturing();
        reply("ok");
      } else if (cmd == "canundo") {
        reply(std::string("ok ") + (um.can_undo() ? "1" : "0") + " " + (um.can_redo() ? "1" : "0"));
      } else {
        auto r = cmd == "undo" ? um.undo() : um.redo();
        reply(!r ? "err " + r.error().message() : *r ? "ok 1" : "ok 0");
      }
    } else if (cmd == "present") {
      uint64_t client = 0, clock = 0;
      in >> client >> clock;
      reply(is_item_present(doc, Id{client, clock}) ? "ok 1" : "ok 0");
    } else if (cmd == "ds") {
      reply("ok " + delete_set_json(delete_set_from_store(doc.store())));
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

}  // namespace tool_crdt_tool
