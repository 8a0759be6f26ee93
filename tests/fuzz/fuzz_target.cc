/*
 * Picks a target by kind, keeps the current input's problem text, and keeps a hash sink that the
 * targets feed with what they read. NoteProblem keeps only the first problem until TakeProblem
 * clears it.
 */
#include "tests/fuzz/fuzz_target.h"

#include <stdint.h>

namespace fuzz {

namespace {

std::string g_problem;
volatile uint32_t g_sink = 0;

const size_t kMaxProblemBytes = 300;

}  // namespace

std::unique_ptr<FuzzTarget> MakeFuzzTarget(const std::string& kind, const std::wstring& work_dir) {
  if (kind == "manifest") return MakeManifestTarget(work_dir);
  if (kind == "graph") return MakeGraphTarget();
  return nullptr;
}

void NoteProblem(const std::string& problem) {
  if (!g_problem.empty()) return;
  // Cut to 300 bytes, with control bytes replaced by '?', so the problem fits on one line; a
  // longer one ends in '...'.
  for (char c : problem.substr(0, kMaxProblemBytes)) {
    g_problem += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  }
  if (problem.size() > kMaxProblemBytes) g_problem += "...";
}

std::string TakeProblem() {
  std::string problem;
  problem.swap(g_problem);
  return problem;
}

void Consume(const std::string& text) {
  uint32_t hash = g_sink;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  g_sink = hash;
}

void Consume(const std::wstring& text) {
  uint32_t hash = g_sink;
  for (wchar_t c : text) hash = (hash ^ static_cast<uint32_t>(c)) * 16777619u;
  g_sink = hash;
}

}  // namespace fuzz
