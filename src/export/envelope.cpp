/*
 * Builds the JSON result envelopes in two ways. The printing functions wrap an already printed
 * record in one pass, while the value route first assembles an object and then has
 * export_result_insert_ok add "ok" and print it. Both must keep the same key order for their bytes
 * to agree.
 */
#include "export/envelope.h"

#include <algorithm>

#include "export/content_io.h"
#include "json/value_writer.h"
#include "json/writer.h"

namespace qp::exporting {
namespace {

// {"<key>":<body>,"ok":<ok>[,"version":"<version>"]}: the keys are already in ascending order
// ("content" and "failure" sort before "ok", "ok" before "version").
std::string envelope(std::string_view key, const std::string& body, bool ok,
                     std::optional<std::string_view> version) {
  std::string out;
  // The fixed text takes at most 16 characters without a version, and the version member adds 13
  // around its value, so 32 and 16 leave some room for escapes.
  out.reserve(body.size() + key.size() + 32 + (version ? version->size() + 16 : 0));
  json::StringSink sink{&out};
  json::JsonWriter<json::StringSink> w(sink);
  w.raw('{');
  w.key(key);
  // Written as it stands, without escaping, so body must be one complete JSON value.
  w.raw(body);
  w.raw(',');
  w.key("ok");
  w.boolean(ok);
  if (version) {
    w.raw(',');
    w.key("version");
    w.string(*version);
  }
  w.raw('}');
  return out;
}

}  // namespace

std::string export_result_insert_ok(json::JsonValue envelope, bool ok) {
  if (envelope.kind == json::JsonValue::Kind::Object) {
    auto& members = envelope.members;
    // Removing every "ok" first prevents a duplicate key. The new one can go at the end because
    // printing sorts the keys.
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [](const json::JsonMember& m) { return m.key == "ok"; }),
                  members.end());
    members.push_back(json::JsonMember{"ok", json::JsonValue::make_bool(ok)});
  }
  std::string out;
  out.reserve(128);
  json::StringSink sink{&out};
  json::JsonWriter<json::StringSink> w(sink);
  json::write_value(w, envelope, true);
  return out;
}

// The result has no "ok" yet; passing it to export_result_insert_ok with false completes it and
// puts "failure" ahead of "version".
json::JsonValue export_result_failure_to_value(std::string_view version, const ExportFailure& failure) {
  json::JsonValue v = json::JsonValue::make_object();
  v.members.push_back(json::JsonMember{"version", json::JsonValue::make_string(std::string(version))});
  v.members.push_back(json::JsonMember{"failure", serialize_value(failure)});
  return v;
}

std::string structured_envelope(const PptxStructuredContent& content,
                                std::optional<std::string_view> version) {
  return envelope("content", print_json(content), true, version);
}

std::string markdown_envelope(const MarkdownExport& content, std::optional<std::string_view> version) {
  return envelope("content", print_json(content), true, version);
}

std::string failure_envelope(const ExportFailure& failure, std::optional<std::string_view> version) {
  return envelope("failure", print_json(failure), false, version);
}

}  // namespace qp::exporting
