// The view bench's real meshes: the triangles of a mesh of the CGAL package's
// demo data, one box each, with queries and rays drawn on them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "rng.h"
#include "view_bench.h"

namespace {

// Where the demo data of the CGAL package keeps its meshes: an archive that
// tar reads.
const char* const kMeshArchives[] = {"/usr/share/doc/libcgal-demo/data.tar.gz",
                                     "/usr/share/doc/libcgal-dev/data.tar.gz"};

// The triangles' boxes of an OFF mesh read from tar's output (polygons of
// more corners are fanned into triangles); empty when it cannot be read.
std::vector<vkr_CBenchBox> ReadOffTriangles(const std::string& Archive, const std::string& Member) {
  std::vector<vkr_CBenchBox> Boxes;
  const std::string Command = "tar -xzOf '" + Archive + "' '" + Member + "' 2>/dev/null";
  std::FILE* In = popen(Command.c_str(), "r");
  if (!In) return Boxes;
  char Magic[16] = {};
  std::size_t VertCnt = 0, FaceCnt = 0, EdgeCnt = 0;
  if (std::fscanf(In, "%15s %zu %zu %zu", Magic, &VertCnt, &FaceCnt, &EdgeCnt) == 4 &&
      std::strcmp(Magic, "OFF") == 0) {
    std::vector<vkr_CBenchVec3> Verts(VertCnt);
    bool Ok = true;
    for (vkr_CBenchVec3& V : Verts) Ok = Ok && std::fscanf(In, "%f %f %f", &V.x, &V.y, &V.z) == 3;
    for (std::size_t f = 0; Ok && f < FaceCnt; ++f) {
      std::size_t Corners = 0;
      Ok = std::fscanf(In, "%zu", &Corners) == 1 && Corners >= 3;
      std::vector<std::size_t> Index(Corners);
      for (std::size_t& i : Index) Ok = Ok && std::fscanf(In, "%zu", &i) == 1 && i < VertCnt;
      // The rest of the line may hold a colour.
      for (int c = std::fgetc(In); c != '\n' && c != EOF; c = std::fgetc(In)) {
      }
      for (std::size_t k = 2; Ok && k < Corners; ++k) {
        const vkr_CBenchVec3& A = Verts[Index[0]];
        const vkr_CBenchVec3& B = Verts[Index[k - 1]];
        const vkr_CBenchVec3& C = Verts[Index[k]];
        const vkr_CBenchVec3 Min(std::min({A.x, B.x, C.x}), std::min({A.y, B.y, C.y}),
                                 std::min({A.z, B.z, C.z}));
        const vkr_CBenchVec3 Max(std::max({A.x, B.x, C.x}), std::max({A.y, B.y, C.y}),
                                 std::max({A.z, B.z, C.z}));
        vkr_CBenchBox Box;
        Box.m_Rot = vkr_CBenchQuat(0.0f, 0.0f, 0.0f, 1.0f);
        Box.m_Ext = (Max - Min) * 0.5f;
        Box.m_WorldExt = vkr_BenchCalcWorldExt(Box.m_Rot, Box.m_Ext);
        Box.Place((Min + Max) * 0.5f);
        Boxes.push_back(Box);
      }
    }
    if (!Ok) Boxes.clear();
  }
  pclose(In);
  return Boxes;
}

float Length(const vkr_CBenchVec3& V) { return std::sqrt(V.x * V.x + V.y * V.y + V.z * V.z); }

// A segment from a point drawn on the sphere of Radius around Cen towards the
// centre of Target, ending past it by a tenth of its length, so that it hits
// the target triangle's box and whatever boxes lie before it.
vkr_CBenchSeg DrawRay(vkr_CBenchRng& Rng, const vkr_CBenchVec3& Cen, float Radius,
                      const vkr_CBenchBox& Target) {
  vkr_CBenchVec3 Dir;
  do {
    Dir = vkr_CBenchVec3(Rng.NextUnit(), Rng.NextUnit(), Rng.NextUnit()) * 2.0f -
          vkr_CBenchVec3(1.0f);
  } while (Length(Dir) > 1.0f || Length(Dir) < 0.01f);
  vkr_CBenchSeg Ray;
  Ray.m_Org = Cen + Dir * (Radius / Length(Dir));
  const vkr_CBenchVec3 Aim = (Target.m_Aabb.m_Min + Target.m_Aabb.m_Max) * 0.5f;
  Ray.m_End = Aim + (Aim - Ray.m_Org) * 0.1f;
  Ray.m_Dir =
      vkr_CUtilVec3<double>(double(Ray.m_End.x) - Ray.m_Org.x, double(Ray.m_End.y) - Ray.m_Org.y,
                            double(Ray.m_End.z) - Ray.m_Org.z);
  Ray.m_Inv = vkr_CUtilVec3<double>(1.0 / Ray.m_Dir.x, 1.0 / Ray.m_Dir.y, 1.0 / Ray.m_Dir.z);
  return Ray;
}

}  // namespace

bool vkr_BenchViewIsRealMesh(const std::string& Name) {
  return Name == "armadillo" || Name == "elephant";
}

// A real mesh as a scene: its triangles' boxes, QueryCnt queries, each the
// box of a triangle drawn at random, and QueryCnt rays at triangles drawn at
// random (DrawRay) from a sphere twice the mesh's size.
bool vkr_BenchViewLoadMeshScene(vkr_CBenchScene& Scene, const std::string& Name,
                                std::size_t QueryCnt) {
  const std::string Member =
      "data/meshes/" + std::string(Name == "elephant" ? "refined_elephant" : Name) + ".off";
  for (const char* Archive : kMeshArchives) {
    if (std::FILE* F = std::fopen(Archive, "rb")) {
      std::fclose(F);
      Scene.m_Boxes = ReadOffTriangles(Archive, Member);
      if (!Scene.m_Boxes.empty()) break;
    }
  }
  if (Scene.m_Boxes.empty()) return false;
  Scene.m_Desc.m_Name = Name;
  Scene.m_Desc.m_BoxCnt = Scene.m_Boxes.size();
  vkr_CBenchRng Rng(0x6d657368ull + Scene.m_Boxes.size());
  const auto DrawTriangle = [&]() -> const vkr_CBenchBox& {
    return Scene.m_Boxes[Rng.NextBelow(static_cast<std::uint32_t>(Scene.m_Boxes.size()))];
  };
  for (std::size_t q = 0; q < QueryCnt; ++q) Scene.m_Queries.push_back(DrawTriangle().m_Aabb);
  vkr_CBenchAabb Bounds = Scene.m_Boxes[0].m_Aabb;
  for (const vkr_CBenchBox& Box : Scene.m_Boxes) {
    CompSetMin(Bounds.m_Min, Box.m_Aabb.m_Min);
    CompSetMax(Bounds.m_Max, Box.m_Aabb.m_Max);
  }
  const vkr_CBenchVec3 Cen = (Bounds.m_Min + Bounds.m_Max) * 0.5f;
  const float Radius = Length(Bounds.m_Max - Bounds.m_Min);
  for (std::size_t q = 0; q < QueryCnt; ++q)
    Scene.m_Rays.push_back(DrawRay(Rng, Cen, Radius, DrawTriangle()));
  return true;
}
