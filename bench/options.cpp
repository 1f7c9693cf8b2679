/*
 * Turns the command line into a vkr_CBenchOptions, starting from the struct's defaults, so a key
 * that is not given leaves its default alone. Arguments are read as key and value pairs, and a
 * list value replaces the whole default list. Structure names are checked against the caller's
 * list after the loop, and the first error ends the program.
 */
#include "options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Empty items are dropped, so "a,,b" gives a and b, and an empty text gives an empty list. Without
// a further comma End is the text's size, and Start then passes it and ends the loop.
std::vector<std::string> SplitList(const std::string& Text) {
  std::vector<std::string> Items;
  std::size_t Start = 0;
  while (Start <= Text.size()) {
    const std::size_t End = std::min(Text.find(',', Start), Text.size());
    if (End > Start) Items.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  return Items;
}

// Reading through strtod lets counts be written as 1e6; a fraction is cut off, and text that does
// not start with a number gives 0.
std::size_t ParseCount(const std::string& Text) {
  return static_cast<std::size_t>(std::strtod(Text.c_str(), nullptr));
}

std::vector<std::size_t> ParseCounts(const std::string& Text) {
  std::vector<std::size_t> Counts;
  for (const std::string& Item : SplitList(Text)) Counts.push_back(ParseCount(Item));
  return Counts;
}

bool Contains(const std::vector<std::string>& List, const std::string& Name) {
  return std::find(List.begin(), List.end(), Name) != List.end();
}

[[noreturn]] void Fail(const char* What, const std::string& Name) {
  std::fprintf(stderr, "%s %s\n", What, Name.c_str());
  std::exit(2);
}

}  // namespace

bool vkr_CBenchOptions::Wants(const std::string& Workload) const {
  return Contains(m_Workloads, Workload);
}

bool vkr_CBenchOptions::WantsStructure(const std::string& Structure) const {
  return Contains(m_Structures, Structure);
}

vkr_CBenchOptions vkr_BenchParseOptions(int Argc, char** Argv,
                                        const std::vector<std::string>& Structures) {
  vkr_CBenchOptions Options;
  for (int i = 1; i < Argc; ++i) {
    const std::string Key = Argv[i];
    if (i + 1 >= Argc) Fail("a value is missing after", Key);
    // The value is consumed whatever it looks like, even if it begins with dashes.
    const std::string Value = Argv[++i];
    if (Key == "--n") {
      Options.m_BoxCnts = ParseCounts(Value);
    } else if (Key == "--hard-n") {
      Options.m_HardBoxCnt = ParseCount(Value);
    } else if (Key == "--workloads") {
      Options.m_Workloads = SplitList(Value);
    } else if (Key == "--structures") {
      Options.m_Structures = SplitList(Value);
    } else if (Key == "--scenes") {
      Options.m_Scenes = SplitList(Value);
    } else if (Key == "--queries") {
      Options.m_QueryCnt = ParseCount(Value);
    } else if (Key == "--reps") {
      // At least one round is kept, so 0 becomes 1.
      Options.m_Reps = std::max(1, static_cast<int>(ParseCount(Value)));
    } else if (Key == "--frames") {
      Options.m_FrameCnt = static_cast<int>(ParseCount(Value));
    } else if (Key == "--pair-frames") {
      Options.m_PairFrameCnt = static_cast<int>(ParseCount(Value));
    } else if (Key == "--whole-frames") {
      Options.m_WholeFrameCnt = static_cast<int>(ParseCount(Value));
    } else if (Key == "--whole-frame-n") {
      Options.m_WholeFrameBoxCnts = ParseCounts(Value);
    } else if (Key == "--linear-budget") {
      Options.m_LinearBudget = std::strtod(Value.c_str(), nullptr);
    } else if (Key == "--threads") {
      Options.m_ThreadCnt = static_cast<unsigned>(ParseCount(Value));
    } else if (Key == "--out") {
      Options.m_Out = Value;
    } else {
      Fail("unknown option", Key);
    }
  }
  // The defaults are checked too when --structures is not given.
  for (const std::string& Name : Options.m_Structures) {
    if (!Contains(Structures, Name)) Fail("unknown structure", Name);
  }
  return Options;
}
