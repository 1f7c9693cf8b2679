/*
 * Formats measured rows and targets twice: as aligned text on standard output, and as
 * tab-separated lines in a file. The print functions take one item at a time, while the table is
 * written in one call from the collected lists.
 */
#include "output.h"

#include <cstdio>
#include <fstream>

namespace {

void WriteTarget(std::ostream& Out, const vkr_CBenchTarget& Target) {
  Out << "target\t" << Target.m_Name << '\t' << Target.m_Measured << '\t' << Target.m_Goal << '\t'
      << (Target.m_Met ? "met" : "not met") << '\t' << Target.m_Note << '\n';
}

}  // namespace

void vkr_BenchPrintRow(const vkr_CBenchRow& Row) {
  std::printf("%-9s n=%-8zu %-18s %-14s %12.1f %-6s", Row.m_Scene.c_str(), Row.m_BoxCnt,
              Row.m_Structure.c_str(), Row.m_Workload.c_str(), Row.m_Value, Row.m_Unit.c_str());
  // A value of zero leaves the hits part off the log line.
  if (Row.m_HitsPerOp > 0.0) std::printf("  %.2f hits/op over %zu", Row.m_HitsPerOp, Row.m_OpCnt);
  std::printf("\n");
  // Flushing shows each row at once even when the output goes to a file or pipe.
  std::fflush(stdout);
}

void vkr_BenchPrintTarget(const vkr_CBenchTarget& Target) {
  std::printf("TARGET %s: %s (goal %s) %s%s%s\n", Target.m_Name.c_str(), Target.m_Measured.c_str(),
              Target.m_Goal.c_str(), Target.m_Met ? "met" : "NOT MET",
              Target.m_Note.empty() ? "" : "; ", Target.m_Note.c_str());
}

void vkr_BenchWriteTable(const std::string& Path, const std::vector<vkr_CBenchRow>& Rows,
                         const std::vector<vkr_CBenchTarget>& Targets) {
  // Opening the stream this way replaces an existing file.
  std::ofstream Out(Path);
  Out << "scene\tn\tstructure\tworkload\tops\tvalue\tunit\thits_per_op\n";
  for (const vkr_CBenchRow& Row : Rows) {
    // The hits are written even when zero, so each row has the eight columns of the header.
    Out << Row.m_Scene << '\t' << Row.m_BoxCnt << '\t' << Row.m_Structure << '\t' << Row.m_Workload
        << '\t' << Row.m_OpCnt << '\t' << Row.m_Value << '\t' << Row.m_Unit << '\t'
        << Row.m_HitsPerOp << '\n';
  }
  for (const vkr_CBenchTarget& Target : Targets) WriteTarget(Out, Target);
}
