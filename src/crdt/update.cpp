#include "crdt/update.h"

namespace qp::crdt {

void block_ref_drop_prefix(BlockRef& ref, uint64_t offset) {
  if (offset == 0) return;
  if (ref.kind == BlockRef::Kind::Item) {
    ref.origin = Id{ref.id.client, ref.id.clock + offset - 1};
    Content right = content_splice(ref.content.content, offset);
    ref.content.content = std::move(right);
    // With an origin the parent travels implicitly.
    ref.parent = ParentRef{};
  }
  ref.id.clock += offset;
  ref.length -= offset;
}

}  // namespace qp::crdt
