#include "render/media_reads.h"

#include <sys/mman.h>
#include <unistd.h>

namespace qp::render {

namespace {

// Below this a read is left to the allocator as it is.
constexpr size_t kReleasedRead = size_t{1} << 20;

// Gives the whole pages inside `bytes` back to the system before the buffer is freed. Once a
// large block has been freed the allocator serves blocks of that size from its heap and keeps
// them when freed, so without this every render after the first would leave the largest media
// part it read resident. The first page, where the allocator keeps its own words, and the last,
// partly used one, stay as they are.
void release_pages(std::vector<uint8_t>& bytes) {
  if (bytes.size() < kReleasedRead) return;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto base = reinterpret_cast<uintptr_t>(bytes.data());
  const uintptr_t from = (base + 2 * page - 1) / page * page;
  const uintptr_t to = (base + bytes.size()) / page * page;
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace

MediaReads::~MediaReads() {
  for (auto& [part, bytes] : read_) release_pages(bytes);
}

const model::MediaPart* MediaReads::find(std::string_view part_path) {
  if (!index_) {
    index_.emplace();
    if (media_) {
      for (const model::MediaPart& m : *media_) index_->try_emplace(m.partPath, &m);
    }
  }
  const auto it = index_->find(part_path);
  return it == index_->end() ? nullptr : it->second;
}

std::optional<std::span<const uint8_t>> MediaReads::bytes(std::string_view part_path) {
  const model::MediaPart* part = find(part_path);
  if (!part) return std::nullopt;
  // Content held in memory is lent as it is; only archived content is read.
  if (!part->bytes.is_archived()) return part->bytes.view();
  auto [it, fresh] = read_.try_emplace(part);
  if (fresh) {
    if (auto content = part->bytes.read()) it->second = std::move(*content);
  }
  return std::span<const uint8_t>(it->second);
}

}  // namespace qp::render
