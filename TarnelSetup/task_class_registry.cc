#include "TarnelSetup/task_class_registry.h"

#include <string.h>

namespace task {

namespace {

// Constant-initialised: registrations from other files' static initialisers
// may come before this file's own dynamic initialisation.
TaskClassRegistry g_task_class_registry;

}  // namespace

// static
TaskClassRegistry& TaskClassRegistry::Global() { return g_task_class_registry; }

int TaskClassRegistry::RankOf(const char* class_name) const {
  if (!class_name) return order_count_;
  for (int i = 0; i < order_count_; ++i) {
    if (order_[i] && strcmp(order_[i], class_name) == 0) return i;
  }
  return order_count_;
}

void TaskClassRegistry::Place(int end, const TaskClassInfo* info, int rank) {
  // After every record of the same or a lower rank: equal ranks keep their
  // arrival order, so the first of two records with one name still wins.
  int slot = end;
  while (slot > 0 && ranks_[slot - 1] > rank) {
    infos_[slot] = infos_[slot - 1];
    ranks_[slot] = ranks_[slot - 1];
    --slot;
  }
  infos_[slot] = info;
  ranks_[slot] = rank;
}

void TaskClassRegistry::SetClassOrder(const char* const* names, int count) {
  order_ = names;
  order_count_ = names && count > 0 ? count : 0;
  // Re-rank what is there, then a stable insertion sort.
  for (int i = 0; i < count_; ++i) ranks_[i] = RankOf(infos_[i]->class_name);
  for (int i = 1; i < count_; ++i) Place(i, infos_[i], ranks_[i]);
}

bool TaskClassRegistry::Register(const TaskClassInfo* info) {
  if (!info || count_ >= kMaxTaskClasses) return false;
  Place(count_, info, RankOf(info->class_name));
  ++count_;
  return true;
}

const TaskClassInfo* TaskClassRegistry::Find(const std::string& class_name) const {
  for (int i = 0; i < count_; ++i) {
    const char* name = infos_[i]->class_name;
    // std::string == const char*: equal length and equal bytes; a name with
    // an embedded zero byte therefore matches nothing.
    if (name && class_name == name) return infos_[i];
  }
  return nullptr;
}

TaskBase* TaskClassRegistry::CreateTask(const std::string& class_name) const {
  const TaskClassInfo* info = Find(class_name);
  if (!info || !info->factory) return nullptr;
  return info->factory();
}

}  // namespace task
