// MediaBytes: the content of one media part. It is either held in memory (a part built in code
// or read from the package's JSON form) or left in the source archive that the package open
// read and checked it from. Archived content is not kept a second time beside the archive: a
// copy is inflated for each reader that takes one (`read`), a writer streams it in pieces
// (`each_piece`), and only a caller that asks for a lasting view (`view`) has it inflated once
// and kept, shared by every copy of the value; the renderer reads instead, once per render.
//
// The archive bytes never change and the entry was inflated and checked (size and CRC-32) when
// the package was opened, so reading it again gives the same bytes; should it fail even so, the
// reader reports the archive's error and `view` is empty.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "opc/package_part.h"
#include "opc/zip_error.h"

namespace qp::model {

// The media part extension of an image content type (case-sensitive: "image/png" -> "png",
// "image/jpeg" and "image/jpg" -> "jpeg", gif, bmp, tiff, webp, "image/svg+xml" -> "svg"), or
// none for a type pictures cannot have. Reading a peer's new picture and writing it share it.
inline std::optional<std::string_view> image_extension_for(std::string_view content_type) {
  struct ImageType {
    std::string_view contentType;
    std::string_view extension;
  };
  static constexpr ImageType kImageTypes[] = {
      {"image/png", "png"},   {"image/jpeg", "jpeg"}, {"image/jpg", "jpeg"},
      {"image/gif", "gif"},   {"image/bmp", "bmp"},   {"image/tiff", "tiff"},
      {"image/webp", "webp"}, {"image/svg+xml", "svg"},
  };
  for (const ImageType& type : kImageTypes) {
    if (type.contentType == content_type) return type.extension;
  }
  return std::nullopt;
}

// Immutable bytes shared by every copy of a package; equal when their contents are.
struct SharedBytes {
  std::shared_ptr<const std::vector<uint8_t>> data;

  std::span<const uint8_t> view() const {
    return data ? std::span<const uint8_t>(*data) : std::span<const uint8_t>();
  }
  bool operator==(const SharedBytes& other) const {
    const auto a = view();
    const auto b = other.view();
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
};

class MediaBytes {
 public:
  MediaBytes() = default;
  MediaBytes(std::vector<uint8_t> held) : held_(std::move(held)) {}  // NOLINT: held content converts
  MediaBytes(std::initializer_list<uint8_t> held) : held_(held) {}
  // Content left in `archive` at `stored`, as the package open found it.
  static MediaBytes archived(SharedBytes archive, const opc::StoredContent& stored);

  bool is_archived() const { return archived_ != nullptr; }
  size_t size() const;
  bool empty() const { return size() == 0; }

  // The content for as long as this value (or a copy of it) lives.
  std::span<const uint8_t> view() const;
  const uint8_t* data() const { return view().data(); }
  const uint8_t* begin() const { return view().data(); }
  const uint8_t* end() const { return view().data() + view().size(); }

  // A copy of the content; for archived content inflated afresh and not kept.
  Result<std::vector<uint8_t>, opc::ZipError> read() const;
  // The content in order, in pieces of at most a few tens of kilobytes for archived content (one
  // piece when held), through `piece`; nothing is kept.
  Status<opc::ZipError> each_piece(const std::function<void(std::span<const uint8_t>)>& piece) const;

  // By content.
  bool operator==(const MediaBytes& other) const;

 private:
  struct Archived {
    SharedBytes archive;
    opc::StoredContent stored;
    std::once_flag once;
    std::vector<uint8_t> kept;  // filled by the first `view`
  };

  std::vector<uint8_t> held_;
  std::shared_ptr<Archived> archived_;
};

}  // namespace qp::model
