#include "opc/part_name.h"

#include <cstdint>

#include "base/case_map.h"

namespace qp::opc {

std::optional<std::string> opc_normalize_part_name(std::string_view name) {
  std::string slashed(name);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  if (!slashed.empty() && slashed[0] == '/') return std::nullopt;
  if (slashed.size() >= 2 && slashed[1] == ':') return std::nullopt;

  std::string joined;
  joined.reserve(slashed.size());
  size_t start = 0;
  while (start <= slashed.size()) {
    size_t stop = slashed.find('/', start);
    if (stop == std::string::npos) stop = slashed.size();
    const std::string_view seg(slashed.data() + start, stop - start);
    if (seg == "..") return std::nullopt;
    if (!seg.empty() && seg != ".") {
      if (!joined.empty()) joined.push_back('/');
      joined.append(seg);
    }
    start = stop + 1;
  }
  if (joined.empty()) return std::nullopt;
  return lower_case_full(joined);
}

}  // namespace qp::opc
