// The slot rules of the factory and free functions, on test types.
#include "engine/factory.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "tests/engine/resource_module.h"

namespace {

struct Counters {
  int constructed = 0;
  int destroyed = 0;
};
// The counts live outside the objects because a test still has to read them after the object is
// gone.
Counters g_counts;

class TestBase {
 public:
  // Slots hold TestBase pointers, so the destructor must be virtual for a delete through the slot
  // to reach ~TestObject and be counted.
  virtual ~TestBase() = default;
};

class TestObject : public TestBase {
 public:
  TestObject() { ++g_counts.constructed; }
  TestObject(std::u16string id, int order, long prefix) : id_(std::move(id)), order_(order), prefix_(prefix) {
    ++g_counts.constructed;
  }
  ~TestObject() override { ++g_counts.destroyed; }
  std::u16string id_;
  int order_ = 0;
  long prefix_ = 0;
};

// Allocation itself fails.
class UnallocatableObject : public TestBase {
 public:
  // A new expression prefers the operator new of the class, so creation fails here before a
  // constructor runs.
  static void* operator new(size_t) { throw std::bad_alloc(); }
  static void operator delete(void* p) { ::operator delete(p); }
};

// The constructor runs out of memory for its own buffers.
class ConstructorOutOfMemory : public TestBase {
 public:
  // In this case the storage has already been obtained. The new expression releases it itself when
  // the constructor throws, so no object is left to free.
  ConstructorOutOfMemory() { throw std::bad_alloc(); }
};

class FactorySlots : public qvtest::WithMessages {
 protected:
  void SetUp() override {
    WithMessages::SetUp();
    // The counters are shared by all tests in the process. The tests expect absolute values such
    // as 1, so they must start from zero each time.
    g_counts = {};
  }
};

}  // namespace

TEST_F(FactorySlots, CreateFillsAnEmptySlotAndPassesTheArguments) {
  TestBase* slot = nullptr;
  EXPECT_EQ(qv::CreateInSlot<TestObject>(&slot, qv::FactoryText(u"{ID}"), 2, 10L), S_OK);
  ASSERT_NE(slot, nullptr);
  // The slot only knows the base type; the cast proves that the object behind it is a TestObject
  // and gives access to the stored arguments.
  auto* object = dynamic_cast<TestObject*>(slot);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->id_, u"{ID}");
  EXPECT_EQ(object->order_, 2);
  EXPECT_EQ(object->prefix_, 10L);
  EXPECT_EQ(qv::FreeInSlot(&slot), S_OK);
}

TEST_F(FactorySlots, CreateRefusesAFilledSlotAndLeavesItsObject) {
  TestBase* slot = nullptr;
  ASSERT_EQ(qv::CreateInSlot<TestObject>(&slot), S_OK);
  TestBase* first = slot;
  EXPECT_EQ(qv::CreateInSlot<TestObject>(&slot, qv::FactoryText(u"text"), 1, 0L), E_FAIL);
  EXPECT_EQ(slot, first);
  // A count of 1 shows that the refused call didn't build a second object and throw it away: the
  // slot is checked before construction.
  EXPECT_EQ(g_counts.constructed, 1);
  EXPECT_EQ(qv::FreeInSlot(&slot), S_OK);
}

TEST_F(FactorySlots, FreeDestroysThroughTheBaseAndNullsTheSlot) {
  TestBase* slot = nullptr;
  ASSERT_EQ(qv::CreateInSlot<TestObject>(&slot), S_OK);
  EXPECT_EQ(qv::FreeInSlot(&slot), S_OK);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(g_counts.destroyed, 1);
  // The first free nulled the slot, so the second one finds nothing and reports E_FAIL. The
  // destroyed count stays at 1, which rules out a double delete.
  EXPECT_EQ(qv::FreeInSlot(&slot), E_FAIL);
  EXPECT_EQ(g_counts.destroyed, 1);
}

TEST_F(FactorySlots, NullSlotAddressesAreRefused) {
  // A bare nullptr has no pointee type for the template to deduce, hence the cast.
  EXPECT_EQ(qv::CreateInSlot<TestObject>(static_cast<TestBase**>(nullptr)), E_FAIL);
  EXPECT_EQ(qv::FreeInSlot(static_cast<TestBase**>(nullptr)), E_FAIL);
  EXPECT_EQ(g_counts.constructed, 0);
}

TEST_F(FactorySlots, NullTextArgumentCountsAsEmpty) {
  // Constructing a std::u16string directly from a null pointer is undefined behaviour, so null has
  // to be caught before the text is built.
  EXPECT_EQ(qv::FactoryText(nullptr), u"");
  EXPECT_EQ(qv::FactoryText(u"x"), u"x");
}

TEST_F(FactorySlots, OutOfMemoryBecomesTheEngineExceptionAndLeavesTheSlotEmpty) {
  TestBase* slot = nullptr;
  try {
    qv::CreateInSlot<UnallocatableObject>(&slot);
    FAIL() << "no exception";
  } catch (const CQVMySQLException& e) {
    EXPECT_EQ(e.GetErrNumber(), -3);
    EXPECT_EQ(e.GetErrCode(), -1);
    EXPECT_EQ(e.GetErrString(), u"Memory allocation error.");
  }
  // The slot must still be null after the throw. The next call depends on it, since a filled slot
  // would return E_FAIL instead of reaching the throwing constructor.
  EXPECT_EQ(slot, nullptr);
  EXPECT_THROW(qv::CreateInSlot<ConstructorOutOfMemory>(&slot), CQVMySQLException);
  EXPECT_EQ(slot, nullptr);
}
