/*
 * Fills two inherited lists of kind numbers from fixed tables during construction.
 */
#include "mysql/product_compatibiliti.h"

namespace {
constexpr int kFirstKinds[] = {1, 2, 8, 20, 10, 5, 18, 13, 14, 21, 16, 3, 19, 15, 11, 9, 17, 6};
constexpr int kSecondKinds[] = {8, 9, 20, 16, 17, 1, 3, 4, 2};
}  // namespace

CQVMySQLProductCompatibiliti::CQVMySQLProductCompatibiliti() {
  // Virtual calls made here run this class's versions, never a derived override.
  FillFirstKinds();
  FillSecondKinds();
}

CQVMySQLProductCompatibiliti::~CQVMySQLProductCompatibiliti() = default;

void CQVMySQLProductCompatibiliti::FillFirstKinds() {
  // Assigning replaces the old contents, so repeated calls add no duplicates.
  firstKinds_.assign(std::begin(kFirstKinds), std::end(kFirstKinds));
}

void CQVMySQLProductCompatibiliti::FillSecondKinds() {
  secondKinds_.assign(std::begin(kSecondKinds), std::end(kSecondKinds));
}
