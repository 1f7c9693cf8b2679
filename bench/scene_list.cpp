/*
 * Turns a scene name into descriptions, starting from the --hard-n size and changing only the
 * fields that the name calls for.
 */
#include "scene_list.h"

#include <cstdio>
#include <cstdlib>

std::vector<vkr_CBenchSceneDesc> vkr_BenchListScenes(const std::string& Name,
                                                     const vkr_CBenchOptions& Options) {
  vkr_CBenchSceneDesc Desc;
  Desc.m_Name = Name;
  Desc.m_BoxCnt = Options.m_HardBoxCnt;
  if (Name == "main") {
    std::vector<vkr_CBenchSceneDesc> Descs;
    for (std::size_t BoxCnt : Options.m_BoxCnts) {
      Desc.m_BoxCnt = BoxCnt;
      Descs.push_back(Desc);
    }
    return Descs;
  }
  if (Name == "point") {
    Desc.m_BoxCnt = 5000;
    Desc.m_AtOnePoint = true;
  } else if (Name.rfind("shift", 0) == 0) {
    // The text after the five letters of "shift" is the offset, so shift1e4 gives 10000.
    Desc.m_Offset = std::strtof(Name.c_str() + 5, nullptr);
  } else if (Name == "large") {
    Desc.m_LargeFraction = 0.01f;
  } else if (Name == "sorted") {
    Desc.m_SortedAlongX = true;
  } else if (Name == "mesh") {
    Desc.m_MeshLike = true;
  } else if (Name != "churn") {
    // Churn passes with the default description, since Measure picks it out by name.
    std::fprintf(stderr, "unknown scene %s\n", Name.c_str());
    std::exit(2);
  }
  return {Desc};
}
