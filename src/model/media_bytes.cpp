/*
 * Serves media content by one of two routes, picked by whether `archived_` is set: the held
 * vector, or a record naming an entry in the source archive. Copies of an archived value share
 * that record, so one inflation through `view` serves them all, while `read` and `each_piece` go
 * back to the archive every time. Comparing contents goes through `view`, and so leaves archived
 * bytes inflated in memory.
 */
#include "model/media_bytes.h"

#include <array>

#include "opc/zip_entry_reader.h"

namespace qp::model {

namespace {

// Large enough that zlib's per-call overhead vanishes, small enough to stay in the cache.
constexpr size_t kPieceBytes = size_t{48} * 1024;

// Streams the archived entry through `piece`; the reader checks the recorded size and CRC-32.
Status<opc::ZipError> stream_entry(std::span<const uint8_t> archive, const opc::StoredContent& stored,
                                   const std::function<void(std::span<const uint8_t>)>& piece) {
  auto reader = opc::EntryReader::open_stored(archive, stored);
  if (!reader) return err(reader.error());
  std::array<uint8_t, kPieceBytes> buffer;
  for (;;) {
    auto n = reader->read(buffer);
    if (!n) return err(n.error());
    // Zero bytes marks the end of the entry. An error can still follow pieces already passed on,
    // so what was built from them counts only after success.
    if (*n == 0) return Unit{};
    piece(std::span<const uint8_t>(buffer.data(), *n));
  }
}

}  // namespace

MediaBytes MediaBytes::archived(SharedBytes archive, const opc::StoredContent& stored) {
  MediaBytes out;
  out.archived_ = std::make_shared<Archived>();
  out.archived_->archive = std::move(archive);
  out.archived_->stored = stored;
  return out;
}

size_t MediaBytes::size() const {
  return archived_ ? static_cast<size_t>(archived_->stored.size) : held_.size();
}

std::span<const uint8_t> MediaBytes::view() const {
  if (!archived_) return held_;
  Archived& a = *archived_;
  // A failed read still completes the once-call, so `kept` stays empty and later views do not
  // retry.
  std::call_once(a.once, [&] {
    auto content = read();
    if (content) a.kept = std::move(*content);
  });
  return a.kept;
}

Result<std::vector<uint8_t>, opc::ZipError> MediaBytes::read() const {
  if (!archived_) return held_;
  return opc::read_stored_content(archived_->archive.view(), archived_->stored);
}

Status<opc::ZipError> MediaBytes::each_piece(const std::function<void(std::span<const uint8_t>)>& piece) const {
  if (!archived_) {
    // Held content makes exactly one call, even when empty; an empty archived entry makes none.
    piece(held_);
    return Unit{};
  }
  return stream_entry(archived_->archive.view(), archived_->stored, piece);
}

bool MediaBytes::operator==(const MediaBytes& other) const {
  if (archived_ && archived_ == other.archived_) return true;
  if (size() != other.size()) return false;
  const auto a = view();
  const auto b = other.view();
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace qp::model
