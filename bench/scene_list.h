// bench/scene_list.h - the scenes a name on the command line stands for.
//
// "main" is the main scene once per size of --n; "point" has 5,000 boxes;
// every other scene is drawn once with --hard-n boxes: shift1e4 .. shift1e7
// (the main scene moved by that offset), large, sorted, mesh and churn.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "scene.h"

/// The scenes of Name; an unknown name ends the program with status 2.
std::vector<vkr_CBenchSceneDesc> vkr_BenchListScenes(const std::string& Name,
                                                     const vkr_CBenchOptions& Options);
