// PackagePart: one part of a package, its name and its uncompressed bytes. A part read from an
// archive may instead leave its content there: it then records where the entry's stored data
// lies, and `opc_part_content` inflates it again from the archive bytes whenever it is read, so
// that a package kept for a long time does not hold every part twice (compressed and inflated).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qp::opc {

// Where a part's content lies in the archive bytes it was read from, and what its inflation
// must give (checked again on every read).
struct StoredContent {
  uint64_t headerOffset = 0;  // the entry's local header
  uint64_t dataOffset = 0;    // its stored (compressed) data
  uint64_t dataSize = 0;
  uint64_t size = 0;  // the content's length
  uint32_t crc32 = 0;
  uint16_t method = 0;

  bool operator==(const StoredContent&) const = default;
};

struct PackagePart {
  PackagePart() = default;
  PackagePart(std::string part_name, std::vector<uint8_t> content)
      : name(std::move(part_name)), bytes(std::move(content)) {}

  std::string name;            // the entry name as the archive stores it (decoded to UTF-8)
  std::vector<uint8_t> bytes;  // the part's uncompressed content, unless `archived`
  bool archived = false;       // the content is left in the archive, at `stored`
  StoredContent stored;

  // The content's length, held or archived.
  uint64_t content_size() const { return archived ? stored.size : bytes.size(); }

  bool operator==(const PackagePart&) const = default;
};

// A part's content, borrowed from the part or inflated for the reader; `bytes()` stays valid for
// the value's life.
class PartContent {
 public:
  explicit PartContent(std::span<const uint8_t> held) : view_(held) {}
  explicit PartContent(std::vector<uint8_t> inflated) : inflated_(std::move(inflated)), view_(inflated_) {}
  // The first `size` bytes of `room`, where the content was inflated.
  PartContent(std::unique_ptr<uint8_t[]> room, size_t size) : room_(std::move(room)), view_(room_.get(), size) {}
  PartContent(const PartContent&) = delete;
  PartContent& operator=(const PartContent&) = delete;
  PartContent(PartContent&& other) noexcept : PartContent(std::move(other), other.owns()) {}
  PartContent& operator=(PartContent&&) = delete;

  std::span<const uint8_t> bytes() const { return view_; }
  // Takes the content out as a vector (copied when it was borrowed or inflated into room).
  std::vector<uint8_t> take() && {
    return owns() ? std::move(inflated_) : std::vector<uint8_t>(view_.begin(), view_.end());
  }

 private:
  // The room's bytes stay where they are as it moves: the view of them holds.
  PartContent(PartContent&& other, bool owned) noexcept
      : inflated_(std::move(other.inflated_)), room_(std::move(other.room_)),
        view_(owned ? std::span<const uint8_t>(inflated_) : other.view_) {}
  bool owns() const { return !inflated_.empty() && view_.data() == inflated_.data(); }

  std::vector<uint8_t> inflated_;
  std::unique_ptr<uint8_t[]> room_;
  std::span<const uint8_t> view_;
};

}  // namespace qp::opc
