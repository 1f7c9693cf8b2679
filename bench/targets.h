// bench/targets.h - the speed targets of the space, checked on one run's rows.
//
// Every target is a ratio peer / space of one run (above 1: the space is
// faster), thread for thread, or a figure of the space alone. A target whose
// rows the run did not measure (a smaller run, another list of workloads) is
// left out.
#pragma once

#include <vector>

#include "output.h"

std::vector<vkr_CBenchTarget> vkr_BenchCalcTargets(const std::vector<vkr_CBenchRow>& Rows);
