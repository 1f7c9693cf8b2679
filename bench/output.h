// bench/output.h - the rows a run measures, the targets it checks, and the
// table both are written to.
//
// The table is tab-separated: a header line, then one line per row
// (scene, n, structure, workload, ops, value, unit, hits_per_op), then one
// line per target in the form every benchmark program writes its targets in:
//
//   target<TAB>name<TAB>measured<TAB>goal<TAB>met|not met<TAB>note
//
// which the report gathers from every table in bench/results/.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct vkr_CBenchRow {
  std::string m_Scene;
  std::size_t m_BoxCnt;
  std::string m_Structure;
  std::string m_Workload;
  std::size_t m_OpCnt;
  double m_Value;
  std::string m_Unit;
  double m_HitsPerOp;
};

/// One target of the run: what was measured against what was asked.
struct vkr_CBenchTarget {
  std::string m_Name;
  std::string m_Measured;
  std::string m_Goal;
  bool m_Met;
  std::string m_Note;
};

/// Prints a row as it is measured, for the log of the run.
void vkr_BenchPrintRow(const vkr_CBenchRow& Row);

/// Prints a target line (the table's form) for the log of the run.
void vkr_BenchPrintTarget(const vkr_CBenchTarget& Target);

/// Writes the rows and then the targets to Path.
void vkr_BenchWriteTable(const std::string& Path, const std::vector<vkr_CBenchRow>& Rows,
                         const std::vector<vkr_CBenchTarget>& Targets);
