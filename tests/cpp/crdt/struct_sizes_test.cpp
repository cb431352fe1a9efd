// What one struct and one value of the collaborative document cost in place: an opened deck holds
// some 24 items per shape, most with one value.
#include <gtest/gtest.h>

#include "crdt/any.h"
#include "crdt/item.h"
#include "crdt/limits.h"

namespace qp::crdt {
namespace {

TEST(StructSizes, ItemAndValueStaySmall) {
  EXPECT_LE(sizeof(Item), 232u);
  EXPECT_LE(sizeof(Any), 56u);
  EXPECT_EQ(sizeof(OptionalId), sizeof(Id));
}

// An absent optional id is a clock no struct reaches; a present one keeps any valid clock.
TEST(StructSizes, OptionalIdsReadAsOptionals) {
  OptionalId none;
  EXPECT_FALSE(none);
  EXPECT_TRUE(none == std::nullopt);
  EXPECT_EQ(std::optional<Id>(none), std::nullopt);
  for (Id id : {Id{0, 0}, Id{1, kMaxClock}, Id{kMaxOwnClientId, 7}}) {
    OptionalId some = id;
    ASSERT_TRUE(some);
    EXPECT_EQ(*some, id);
    EXPECT_EQ(std::optional<Id>(some), std::optional<Id>(id));
    some = std::nullopt;
    EXPECT_FALSE(some.has_value());
  }
}

// Values keep objects and arrays apart from scalars: copies are deep, and scalar readers give 0
// or false for values of another kind.
TEST(StructSizes, ValuesCopyDeepAndReadByKind) {
  Any obj = Any::object({{"a", Any::array({Any::integer(1), Any::string("x")})}});
  Any copy = obj;
  copy.as_object()[0].second.as_array().push_back(Any::null());
  EXPECT_EQ(obj.as_object()[0].second.as_array().size(), 2u);
  EXPECT_FALSE(copy == obj);
  EXPECT_TRUE(Any::integer(3) == Any::float64(3.0));
  EXPECT_EQ(Any::bigint(5).as_number(), 0.0);
  EXPECT_EQ(Any::integer(5).as_bigint(), 0);
  EXPECT_TRUE(Any::boolean(true).as_bool());
  EXPECT_FALSE(Any::integer(1).as_bool());
  EXPECT_TRUE(Any::string("s").as_object().empty());
  EXPECT_TRUE(Any::null().as_array().empty());
}

}  // namespace
}  // namespace qp::crdt
