#include "model/json/text_json.h"

namespace qp::model {

std::string bullet_stored_json(const Bullet& bullet) {
  // A bullet holds no number, so the stored writer cannot refuse it.
  std::string out;
  (void)json::serialize_compact(bullet, out);
  return out;
}

Result<Bullet, json::JsonError> bullet_from_stored_json(std::string_view text) {
  return json::from_stored_json<Bullet>(text);
}

}  // namespace qp::model
