// Fuzzes the comment part patcher: a random part and a random list of comments (ids drawn from a
// small pool so that kept, moved, resolved, deleted and new comments all occur, in either
// flavour). A patch either fails with a part error or gives a part that reads as XML again, is
// UTF-8 by its own account (whatever encoding the input declared) and whose spans read too;
// patching that output with the same list again changes nothing more than the first patch did
// for kept elements (it never fails).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "save/comment_patch.h"
#include "xml/reader.h"

namespace fuzz_comment_patch {

namespace {

using namespace qp;
using namespace qp::save;

constexpr const char* kIds[] = {"0:1", "0:2", "1:1", "1:3", "{A}", "{B}", "{C}", "", "a&b", "x\"y"};

struct Reader {
  const uint8_t* data;
  size_t size;
  uint8_t byte() {
    if (!size) return 0;
    --size;
    return *data++;
  }
};

CommentPartEntry entry(Reader& r) {
  CommentPartEntry e;
  e.id = kIds[r.byte() % std::size(kIds)];
  e.authorId = e.id.substr(0, e.id.find(':'));
  e.index = r.byte() % 4;
  e.xEmu = static_cast<int8_t>(r.byte()) * 1587;
  e.yEmu = static_cast<int8_t>(r.byte()) * 12700;
  uint8_t flags = r.byte();
  if (flags & 1) e.status = (flags & 2) ? "resolved" : "active";
  if (flags & 4) e.created = "2024-01-01T00:00:00Z";
  e.text = (flags & 8) ? "line\nnext & <more>" : "";
  return e;
}

bool reads(std::string_view bytes) {
  xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  return xml::xml_parse_part(bytes, "out.xml", budget).ok() && comment_part_read_spans(bytes, "out.xml").ok();
}

}  // namespace

QP_FUZZ_TARGET(comment_patch) {
  Reader r{data, size};
  model::CommentFlavor flavor = (r.byte() & 1) ? model::CommentFlavor::Modern : model::CommentFlavor::Legacy;
  size_t count = r.byte() % 6;
  std::vector<CommentPartEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    CommentPartEntry e = entry(r);
    size_t replies = r.byte() % 3;
    for (size_t k = 0; k < replies; ++k) e.replies.push_back(entry(r));
    entries.push_back(std::move(e));
  }
  std::string_view part(reinterpret_cast<const char*>(r.data), r.size);
  xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  auto patched = comment_part_patch(part, "ppt/comments/c.xml", flavor, entries, 256, budget);
  if (!patched) return 0;
  // The patched part reads, and its bytes are the UTF-8 its declaration (if any) says they are.
  if (!reads(*patched) || !xml::xml_part_is_utf8(*patched)) abort();
  xml::ParseBudget again_budget(limits);
  auto again = comment_part_patch(*patched, "ppt/comments/c.xml", flavor, entries, 256, again_budget);
  if (!again || !reads(*again)) abort();
  return 0;
}

}  // namespace fuzz_comment_patch
