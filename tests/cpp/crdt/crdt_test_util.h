// Small helpers shared by the collaborative-document tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "crdt/apply_update.h"
#include "crdt/doc.h"
#include "crdt/update_decoder.h"
#include "crdt/update_encoder.h"

namespace qp::crdt::test {

inline std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

inline std::string hex(const std::string& b) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) out += d[c >> 4], out += d[c & 15];
  return out;
}

inline std::string fixture(const std::string& name) {
  std::ifstream f(std::string(QP_TEST_DATA_DIR) + "/crdt/" + name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline std::unique_ptr<Doc> new_doc(uint64_t client) { return std::move(Doc::create(client).value()); }

// Applies update bytes in one transaction; fails the test on a refusal.
inline ApplyOutcome apply_bytes(Doc& doc, const std::string& update, std::string origin = "remote") {
  auto decoded = decode_update(update);
  EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error().message());
  if (!decoded.ok()) return ApplyOutcome::Pending;
  auto txn = doc.transact(std::move(origin));
  auto r = apply_update(*txn, std::move(*decoded));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  txn->commit();
  EXPECT_EQ(store_check_invariants(doc.store()), "");
  return r.ok() ? *r : ApplyOutcome::Pending;
}

}  // namespace qp::crdt::test
