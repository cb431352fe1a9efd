#include "model/json/package_json.h"

#include <algorithm>
#include <span>

#include "base/base64.h"
#include "json/compiled_impl.h"
#include "json/json.h"
#include "model/json/media_json.h"

template struct qp::json::CompiledJson<qp::model::PptxPackage>;

namespace qp::model {

Result<std::string, json::JsonWriteError> package_stored_json(const PptxPackage& package,
                                                              json::WrittenTextAudit* audit) {
  std::string frame;
  std::vector<json::DeferredText> deferred;
  json::StringSink sink{&frame, &deferred};
  json::JsonWriter<json::StringSink> w(sink, json::NonFinite::Refuse);
  json::JsonType<PptxPackage>::write(w, package);
  if (auto done = w.finish(); !done) return err(done.error());
  if (audit) *audit = w.audit();

  // Every deferred text is the Base64 of a media part's bytes (the only writer that defers).
  auto media_of = [](const json::DeferredText& d) { return static_cast<const MediaPart*>(d.source); };
  size_t total = frame.size();
  for (const json::DeferredText& d : deferred) total += base64_encoded_length(media_of(d)->bytes.size());
  // Reserved, not filled: memory is taken as the text is written, so recorded sizes that the
  // archive's content does not bear out cost nothing before their read fails. The spare bytes
  // cover the encoder's working room past the last group.
  std::string out;
  out.reserve(total + 8);
  size_t from = 0;
  for (const json::DeferredText& d : deferred) {
    out.append(frame, from, d.offset - from);
    from = d.offset;
    const MediaPart& part = *media_of(d);
    // The archive's checks stop content beyond the recorded size; the count keeps the text to
    // its reserved length whatever the source.
    size_t fed = 0;
    Base64Encoder encoder;
    auto streamed = part.bytes.each_piece([&](std::span<const uint8_t> piece) {
      const size_t n = std::min(piece.size(), part.bytes.size() - fed);
      fed += n;
      encoder.feed(piece.data(), n, out);
    });
    encoder.finish(out);
    if (!streamed || fed != part.bytes.size()) {
      const opc::ZipError failure = streamed ? opc::ZipError{opc::ZipErrc::ShorterThanRecorded} : streamed.error();
      return err(json::JsonWriteError{json::JsonWriteError::Kind::Unreadable, media_read_failure(part, failure)});
    }
  }
  out.append(frame, from, std::string::npos);
  return out;
}

Status<json::JsonWriteError> package_serialize_compact(const PptxPackage& package,
                                                       std::string& out) {
  return json::serialize_compact(package, out);
}

bool package_deserialize_json(json::JsonReader& reader, PptxPackage& out) {
  return json::JsonType<PptxPackage>::read(reader, out);
}

Result<PptxPackage, json::JsonError> package_from_stored_json(std::string_view text) {
  return json::from_stored_json<PptxPackage>(text);
}

}  // namespace qp::model
