// demo_svg.h - a top view (x across, z down) of the space's tree and one
// frame of the demo: the bounds of the widest nodes (at most ten thousand)
// coloured by depth, the boxes (a pixel each where smaller than two), the
// camera's frustum, rays and what they hit, the boxes in overlapping pairs,
// and the player's nearest boxes, thrown ball and trigger volumes. A few
// megabytes at most, whatever the number of boxes.
#pragma once

#include <string>
#include <vector>

#include "demo_queries.h"
#include "demo_world.h"

struct vkr_CDemoFrame {
  int m_Index;
  vkr_CDemoCamera m_Camera;
  std::vector<vkr_CEngSpaceEntry*> m_Visible;
  std::vector<vkr_CEngJobsRay> m_Rays;
  std::vector<vkr_CEngJobsRayHit> m_Hits;  ///< one per ray
  std::vector<vkr_CEngJobsPair> m_Pairs;
  vkr_CDemoQueryFrame m_Queries;
};

/// Writes the picture to Path; false when the file cannot be written.
bool vkr_DemoWriteSvg(const std::string& Path, vkr_CDemoWorld& World,
                      const vkr_CDemoQueries& Queries, const vkr_CDemoFrame& Frame);
