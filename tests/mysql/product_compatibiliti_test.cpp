/*
 * Checks that both MySQL lists of kind numbers hold exactly the expected values in a fixed order,
 * read through the base class straight after construction and again after each list is filled a
 * second time.
 */
#include "mysql/product_compatibiliti.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(ProductCompatibility, MySQLListsInOrder) {
  const std::vector<int> first = {1, 2, 8, 20, 10, 5, 18, 13, 14, 21, 16, 3, 19, 15, 11, 9, 17, 6};
  const std::vector<int> second = {8, 9, 20, 16, 17, 1, 3, 4, 2};
  std::unique_ptr<CQVProductCompatibility> lists = std::make_unique<CQVMySQLProductCompatibiliti>();
  EXPECT_EQ(lists->GetFirstKinds(), first);
  EXPECT_EQ(lists->GetSecondKinds(), second);
  // Filling again replaces the list rather than appending to it.
  lists->FillFirstKinds();
  lists->FillSecondKinds();
  EXPECT_EQ(lists->GetFirstKinds(), first);
  EXPECT_EQ(lists->GetSecondKinds(), second);
}

}  // namespace
