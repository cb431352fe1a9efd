#include "model/json/package_json.h"

#include "json/compiled_impl.h"
#include "json/json.h"

template struct qp::json::CompiledJson<qp::model::PptxPackage>;

namespace qp::model {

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
