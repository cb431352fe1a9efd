#include "model/json/package_json.h"

#include <algorithm>
#include <span>

#include "base/base64.h"
#include "json/compiled_impl.h"
#include "json/json.h"
#include "model/json/media_json.h"

template struct qp::json::CompiledJson<qp::model::PptxPackage>;

namespace qp::model {

Result<StoredPackageText, json::JsonWriteError> package_stored_text(const PptxPackage& package,
                                                                   json::WrittenTextAudit* audit) {
  StoredPackageText out;
  std::vector<json::DeferredText> deferred;
  json::TextBlocks blocks;
  std::string last;
  // The first block is given its whole room at once rather than grown to it copy by copy.
  last.reserve(json::TextBlocks::kBytes);
  json::StringSink sink{&last, &deferred, &blocks};
  json::JsonWriter<json::StringSink> w(sink, json::NonFinite::Refuse);
  json::JsonType<PptxPackage>::write(w, package);
  if (auto done = w.finish(); !done) return err(done.error());
  if (audit) *audit = w.audit();
  // The text around the media stays for the deck's life: its last block is kept at its length.
  last.shrink_to_fit();
  out.size_ = blocks.fullBytes + last.size();
  out.frame_ = std::move(blocks.full);
  out.frame_.push_back(std::move(last));
  // Every deferred text is the Base64 of a media part's bytes (the only writer that defers).
  out.media_.reserve(deferred.size());
  for (const json::DeferredText& d : deferred) {
    const MediaPart& part = *static_cast<const MediaPart*>(d.source);
    out.media_.push_back(StoredPackageText::Media{d.offset, part.partPath, part.bytes});
    out.size_ += base64_encoded_length(part.bytes.size());
  }
  return out;
}

namespace {

// Media parts up to this size are read whole when their Base64 is made; larger ones in pieces,
// so that making the text never holds such a part whole.
constexpr size_t kWholeReadBytes = size_t{16} * 1024 * 1024;
// The Base64 is handed on in texts of this many bytes' encoding.
constexpr size_t kEncodedSlice = size_t{48} * 1024;

}  // namespace

Status<json::JsonWriteError> StoredPackageText::each_piece(
    const std::function<void(std::string_view)>& piece) const {
  // The frame's text from `from` up to `to`, block by block: `block` is the block holding
  // `from`, which starts at `block_start`.
  size_t from = 0;
  size_t block = 0;
  size_t block_start = 0;
  auto frame_up_to = [&](size_t to) {
    while (from < to && block < frame_.size()) {
      const std::string& b = frame_[block];
      const size_t in = from - block_start;
      const size_t n = std::min(b.size() - in, to - from);
      if (n > 0) piece(std::string_view(b).substr(in, n));
      from += n;
      if (in + n == b.size()) {
        block_start += b.size();
        ++block;
      }
    }
  };
  std::string text;
  for (const Media& m : media_) {
    frame_up_to(m.offset);
    // The archive's checks stop content beyond the recorded size; the count keeps the text to
    // its length whatever the source.
    const size_t size = m.bytes.size();
    size_t fed = 0;
    Base64Encoder encoder;
    auto feed = [&](std::span<const uint8_t> p) {
      const size_t n = std::min(p.size(), size - fed);
      fed += n;
      text.clear();
      encoder.feed(p.data(), n, text);
      if (!text.empty()) piece(text);
    };
    Status<opc::ZipError> streamed = Unit{};
    if (m.bytes.is_archived() && size <= kWholeReadBytes) {
      // Inflated at once, several times faster than piece by piece.
      auto content = m.bytes.read();
      if (!content) streamed = err(content.error());
      const std::span<const uint8_t> all = content ? std::span<const uint8_t>(*content) : std::span<const uint8_t>();
      for (size_t at = 0; at < all.size(); at += kEncodedSlice) feed(all.subspan(at, std::min(kEncodedSlice, all.size() - at)));
    } else {
      streamed = m.bytes.each_piece(feed);
    }
    if (!streamed || fed != size) {
      const opc::ZipError failure = streamed ? opc::ZipError{opc::ZipErrc::ShorterThanRecorded} : streamed.error();
      return err(json::JsonWriteError{json::JsonWriteError::Kind::Unreadable, media_read_failure(m.partPath, failure)});
    }
    text.clear();
    encoder.finish(text);
    if (!text.empty()) piece(text);
  }
  frame_up_to(SIZE_MAX);
  return Unit{};
}

Result<std::string, json::JsonWriteError> StoredPackageText::text() const {
  // Reserved, not filled: memory is taken as the text is written, so recorded sizes that the
  // archive's content does not bear out cost nothing before their read fails.
  std::string out;
  out.reserve(static_cast<size_t>(size_));
  auto done = each_piece([&](std::string_view p) { out.append(p); });
  if (!done) return err(done.error());
  return out;
}

Result<std::string, json::JsonWriteError> package_stored_json(const PptxPackage& package,
                                                              json::WrittenTextAudit* audit) {
  auto stored = package_stored_text(package, audit);
  if (!stored) return err(stored.error());
  return stored->text();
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
