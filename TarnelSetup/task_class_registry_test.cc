/*
 * Tests the task class registry on local TaskClassRegistry instances rather than the global one.
 * Each record's factory makes a TaggedTask carrying a number, so a test can tell which of two
 * same-named records built an instance. The tests cover the 96-slot limit, ordering by the stated
 * list wherever SetClassOrder falls among registrations, arrival order with no list, the first
 * record winning on a duplicate name, and byte-exact matching. Every TaskClassInfo lives in a
 * local or a vector that outlasts its registry, as Register requires.
 */
#include "TarnelSetup/task_class_registry.h"

#include <memory>
#include <string>
#include <vector>

#include "TarnelSetup/task_base.h"
#include "gtest/gtest.h"

namespace {

// A stated order, as a program's entry gives it.
// clang-format off
const char* const kStatedOrder[] = {
    "Exit",
    "Clear",
    "Check",
    "Start",
};
// clang-format on
const int kStatedCount = static_cast<int>(sizeof(kStatedOrder) / sizeof(kStatedOrder[0]));

// Tells its instances apart by the factory that made them.
class TaggedTask : public task::TaskBase {
 public:
  explicit TaggedTask(int tag) : tag(tag) {}
  void Run(task_object::RuntimeObject*) override {}
  const int tag;
};

template <int kTag>
task::TaskBase* MakeTagged() {
  return new TaggedTask(kTag);
}

// Takes ownership and deletes the task. A null result or another TaskBase type reads as -1.
int TagOf(task::TaskBase* task) {
  std::unique_ptr<task::TaskBase> owned(task);
  TaggedTask* tagged = dynamic_cast<TaggedTask*>(task);
  return tagged ? tagged->tag : -1;
}

std::vector<std::string> Names(const task::TaskClassRegistry& registry) {
  std::vector<std::string> names;
  for (int i = 0; i < registry.count(); ++i) names.push_back(registry.info(i)->class_name);
  return names;
}

TEST(TaskClassRegistryTest, KeepsTheFirst96RecordsAndDropsTheRest) {
  task::TaskClassRegistry registry;
  std::vector<std::string> names;
  for (int i = 0; i < 97; ++i) names.push_back("Generated" + std::to_string(i));
  std::vector<task::TaskClassInfo> infos;
  // The names vector is complete before these c_str() pointers are taken and is never grown
  // afterwards, so the pointers stay valid.
  for (const std::string& name : names) infos.push_back({&MakeTagged<1>, name.c_str()});

  for (int i = 0; i < 96; ++i) EXPECT_TRUE(registry.Register(&infos[i])) << i;
  EXPECT_FALSE(registry.Register(&infos[96]));
  EXPECT_EQ(96, registry.count());
  EXPECT_EQ(&infos[95], registry.Find("Generated95"));
  EXPECT_EQ(nullptr, registry.Find("Generated96"));
  EXPECT_EQ(nullptr, registry.CreateTask("Generated96"));
  // A full table stays full: a listed class cannot push a record out either.
  registry.SetClassOrder(kStatedOrder, kStatedCount);
  task::TaskClassInfo exit_info = {&MakeTagged<2>, "Exit"};
  EXPECT_FALSE(registry.Register(&exit_info));
  EXPECT_EQ(nullptr, registry.Find("Exit"));
  EXPECT_EQ(&infos[0], registry.info(0));
}

// Records that arrive before the order is stated and records that arrive
// after it end in the same places.
TEST(TaskClassRegistryTest, OrderIsTheStatedListWhateverTheArrivalOrder) {
  // There are six records, so the order is stated before record 0 through before record 5, or, at
  // 6 and 7, after all of them.
  for (int stated_after = 0; stated_after <= kStatedCount + 2; ++stated_after) {
    SCOPED_TRACE("order stated after " + std::to_string(stated_after) + " records");
    task::TaskClassRegistry registry;
    std::vector<task::TaskClassInfo> infos;
    infos.push_back({&MakeTagged<1>, "UnlistedFirst"});
    // The listed names arrive reversed (Start, Check, Clear, Exit), which is opposite to the
    // stated order.
    for (int i = kStatedCount; i-- > 0;) infos.push_back({&MakeTagged<1>, kStatedOrder[i]});
    infos.push_back({&MakeTagged<1>, "UnlistedLast"});
    for (size_t i = 0; i < infos.size(); ++i) {
      if (static_cast<int>(i) == stated_after) registry.SetClassOrder(kStatedOrder, kStatedCount);
      ASSERT_TRUE(registry.Register(&infos[i]));
    }
    // When the loop ends before reaching stated_after, the order is stated only once every record
    // is in.
    if (stated_after >= static_cast<int>(infos.size()))
      registry.SetClassOrder(kStatedOrder, kStatedCount);

    // Listed classes come in stated order, followed by the unlisted ones in arrival order.
    std::vector<std::string> expected(kStatedOrder, kStatedOrder + kStatedCount);
    expected.push_back("UnlistedFirst");
    expected.push_back("UnlistedLast");
    EXPECT_EQ(expected, Names(registry));
  }
}

TEST(TaskClassRegistryTest, WithoutAStatedOrderRecordsKeepTheirArrivalOrder) {
  task::TaskClassRegistry registry;
  task::TaskClassInfo b = {&MakeTagged<1>, "B"};
  task::TaskClassInfo a = {&MakeTagged<1>, "A"};
  ASSERT_TRUE(registry.Register(&b));
  ASSERT_TRUE(registry.Register(&a));
  EXPECT_EQ((std::vector<std::string>{"B", "A"}), Names(registry));
}

TEST(TaskClassRegistryTest, FirstOfTwoRecordsWithOneNameWins) {
  task::TaskClassRegistry registry;
  registry.SetClassOrder(kStatedOrder, kStatedCount);
  task::TaskClassInfo first = {&MakeTagged<1>, "Start"};
  task::TaskClassInfo second = {&MakeTagged<2>, "Start"};
  task::TaskClassInfo unlisted_first = {&MakeTagged<3>, "Mine"};
  task::TaskClassInfo unlisted_second = {&MakeTagged<4>, "Mine"};
  for (const task::TaskClassInfo* info : {&first, &second, &unlisted_first, &unlisted_second})
    ASSERT_TRUE(registry.Register(info));
  // Stating the order again keeps the first ahead.
  registry.SetClassOrder(kStatedOrder, kStatedCount);
  EXPECT_EQ(1, TagOf(registry.CreateTask("Start")));
  // Both "Mine" records share the unlisted rank, and stable placement keeps tag 3 ahead of tag 4.
  EXPECT_EQ(3, TagOf(registry.CreateTask("Mine")));
}

TEST(TaskClassRegistryTest, NamesMatchOnlyByteForByte) {
  task::TaskClassRegistry registry;
  task::TaskClassInfo info = {&MakeTagged<1>, "TaskExit"};
  ASSERT_TRUE(registry.Register(&info));
  EXPECT_EQ(1, TagOf(registry.CreateTask("TaskExit")));
  // The nine-byte string ends in a zero byte. The comparison with std::string compares lengths, so
  // it differs from the eight-byte name. The empty string matches nothing.
  const std::string misses[] = {"taskexit",  "TASKEXIT", "TaskExit ",
                                " TaskExit", "TaskExi",  std::string("TaskExit\0", 9),
                                ""};
  for (const std::string& miss : misses) {
    SCOPED_TRACE("'" + miss + "'");
    EXPECT_EQ(nullptr, registry.Find(miss));
    EXPECT_EQ(nullptr, registry.CreateTask(miss));
  }
}

}  // namespace
