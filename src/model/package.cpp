/*
 * Looks up relationships and parts by exact name, returning views into the caller's containers,
 * valid only while those stay alive and unchanged.
 */
#include "model/package.h"

namespace qp::model {

QP_MODEL_DEFAULT_VALUE_MEMBERS(PptxPackage);

std::span<const Relationship> package_part_relationships(const RelationshipMap& relationships,
                                                         std::string_view path) {
  auto it = relationships.find(path);
  // An unknown path and a part with an empty list look the same to the caller.
  if (it == relationships.end()) return {};
  return it->second;
}

const opc::PackagePart* part_list_find(std::span<const opc::PackagePart> parts, std::string_view name) {
  for (const opc::PackagePart& part : parts) {
    if (part.name == name) return &part;
  }
  return nullptr;
}

}  // namespace qp::model
