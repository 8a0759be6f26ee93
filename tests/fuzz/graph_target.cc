// Task graph documents: each input is loaded from memory by the graph
// loader as the dispatcher loads the embedded resource; whatever graph it
// built, whole or partial, is then walked. Nothing is run.
#include "TarnelSetup/runtime_object.h"
#include "TarnelSetup/task_context.h"
#include "TarnelSetup/task_proto.h"
#include "TarnelSetup/task_xml_parser.h"
#include "base/ref_counted.h"
#include "tests/fuzz/fuzz_target.h"

namespace fuzz {

namespace {

using task_object::RuntimeObject;
using task_object::TaskContext;

// Every object a graph links to must be the one its context finds under its
// name: the engine follows links and looks names up alike.
void CheckRegistered(const TaskContext& context, const RuntimeObject* object, const char* what) {
  if (!object) {
    NoteProblem(std::string("a null object in ") + what);
  } else if (context.FindRuntimeObject(object->name()) != object) {
    NoteProblem(std::string("object ") + object->name() + " in " + what +
                " is not the one registered under its name");
  }
}

void WalkGraph(const TaskContext& context, bool loaded) {
  for (const auto& entry : context.task_protos()) {
    Consume(entry.second->name());
    Consume(entry.second->class_name());
  }
  for (const auto& entry : context.runtime_objects()) {
    const RuntimeObject* object = entry.second.get();
    Consume(object->name());
    for (const auto& in : object->in_objects())
      CheckRegistered(context, in.first.get(), "an in-set");
    for (const auto& out : object->out_objects())
      CheckRegistered(context, out.get(), "an out-list");
    for (const auto& condition : object->conditions()) {
      Consume(condition.first);
      Consume(condition.second);
    }
    for (const std::string& param : object->in_params()) Consume(param);
    for (const std::string& param : object->out_params()) Consume(param);
    if (!loaded) continue;
    // A graph that loaded can be run: every object has its task.
    if (!object->defined() || !object->task_proto()) {
      NoteProblem("object " + object->name() + " of a loaded graph has no task");
    }
    if (object->thread() < 0) NoteProblem("object " + object->name() + " has a negative thread");
  }
  if (loaded) {
    if (!context.start_runtime_object()) {
      NoteProblem("a loaded graph without a start object");
    } else {
      CheckRegistered(context, context.start_runtime_object(), "the start");
    }
  }
}

class GraphTarget : public FuzzTarget {
 public:
  std::string kind() const override { return "graph"; }

  XmlVocabulary Vocabulary() const override {
    XmlVocabulary vocabulary;
    vocabulary.element_names = {"Tasks", "Task",          "RuntimeObject", "In", "Out",
                                "tasks", "Runtimeobject", "Task2",         "in"};
    vocabulary.attribute_names = {"start",  "name",      "class", "thread",
                                  "object", "condition", "param", "Name"};
    // Names whose hashes collide (32-bit FNV-1a): Task84798 and Task760924.
    vocabulary.values = {"UI",
                         "File",
                         "Dispatch",
                         "ui",
                         "Thread",
                         "3",
                         "-1",
                         "StartUninstall",
                         "ExitUninstall",
                         "TaskExit",
                         "DeleteFiles",
                         "ClearInstallDir",
                         "Task84798",
                         "Task760924",
                         "Task84798;Task760924",
                         ";",
                         ";;",
                         "a;b;;c;",
                         " ; ",
                         "\t;\n",
                         "CheckResult=ResultOK",
                         "CheckResult=",
                         "=x",
                         "=",
                         "a=b=c",
                         " a = b ",
                         "NeedUnistall=true;NeedUnistall=false",
                         "StartUninstall;StartUninstall",
                         "x;x;x;x;x;x;x;x"};
    return vocabulary;
  }

  void Run(const std::string& input, FuzzRandom* /*random*/, FuzzOutcome* outcome) override {
    scoped_refptr<TaskContext> context(new TaskContext());
    const bool loaded = TaskXmlParser::ParseDocument(input.data(), input.size(), context.get());
    WalkGraph(*context, loaded);
    outcome->loaded = loaded;
  }
};

}  // namespace

std::unique_ptr<FuzzTarget> MakeGraphTarget() {
  return std::unique_ptr<FuzzTarget>(new GraphTarget());
}

}  // namespace fuzz
