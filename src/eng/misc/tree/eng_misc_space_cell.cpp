// Cell geometry: the world extent of an entry, the cell of a box, the branch
// cell of two cells and the fit test.
//
// Cells live in cell space, world coordinates scaled by 1, 0.8 and 0.64, so
// that no axis is favoured by the grids. Level n divides cell space into
// cubes of edge G = 2^(n+1), shifted by a third of G in a direction that
// alternates with the parity of n: no plane is a cube boundary on every
// level, so a small box never needs a huge cell just because it straddles a
// boundary near the origin.
//
// Every named value is a float; a formula of several operations is evaluated
// in double and rounded once where its result is stored, so that a cell
// centre carries the third of its level's shift as exactly as a float can.
// The arithmetic is deterministic, since insertion compares cells for exact
// equality.
#include "velkor/eng_interf/space_bounds.h"
#include "velkor/eng_misc/space.h"
#include "velkor/sys/assert.h"
#include "velkor/sys/float.h"

namespace {

constexpr vkr_EngMiscSplitAxis kAxes[3] = {&vkr_CUtilVec3<float>::x, &vkr_CUtilVec3<float>::y,
                                           &vkr_CUtilVec3<float>::z};

const vkr_CUtilVec3<float> kCellScale(1.0f, 0.8f, 0.64f);

// Guards of the cell inputs. Beyond them the level arithmetic of a float
// would overflow, underflow or lose the cell centre to rounding. Cells
// outside them change only the tree's shape: queries test bounds, which are
// never clamped.
constexpr float kCellCoordMax = 0x1p100f;  // cell-space centres are clamped to +-this
constexpr float kCellExtMax = 0x1p100f;    // cell-space half extents are at most this
constexpr float kCellExtMin = 0x1p-100f;   // the smallest cell-space half extent
// A box smaller than this fraction of its largest centre coordinate gets the
// cell of a cube of that size: below it the centre, counted in cubes of the
// box's level, no longer fits a float.
constexpr float kCellExtMinRel = 0x1p-100f;

float ClampCoord(float a) {
  return a < -kCellCoordMax ? -kCellCoordMax : (a > kCellCoordMax ? kCellCoordMax : a);
}

float ClampExt(float a) { return a > kCellExtMax ? kCellExtMax : a; }

// std::floor for a float, without the library call that baseline x86-64
// makes of it: below 2^23 the truncation fits an int, above it every float
// is a whole number already.
float Floor(float a) {
  if (!(std::fabs(a) < 0x1p23f)) return a;
  const float Trunc = static_cast<float>(static_cast<std::int32_t>(a));
  return Trunc > a ? Trunc - 1.0f : Trunc;
}

// The box lies within the cell widened by 1.5 edge lengths on every side.
[[maybe_unused]] bool BoxInLooseCell(const vkr_CUtilVec3<float>& CurCen,
                                     const vkr_CUtilVec3<float>& CurExt,
                                     const vkr_CUtilVec3<float>& RawCen,
                                     const vkr_CUtilVec3<float>& RawExt) {
  for (vkr_EngMiscSplitAxis a : kAxes) {
    const float Dist = std::fabs(CurCen.*a - RawCen.*a);
    if (!(Dist <= 2.0 * double(CurExt.*a) - double(RawExt.*a))) return false;
  }
  return true;
}

}  // namespace

vkr_CUtilVec3<float> vkr_CEngMiscSpace::CalcEntryExt(const vkr_CEngMiscSpaceEntry* Entry) {
  return vkr_EngSpaceCalcBoxHalf(Entry->m_Rot, Entry->m_Ext);
}

void vkr_CEngMiscSpace::CalcExpCenExt(vkr_CUtilVec3<float>& Cen, vkr_CUtilVec3<float>& Ext,
                                      const vkr_CUtilVec3<float>& Pos, std::int32_t Exp) const {
  const float S = vkr_SysLdexp(1.0f, Exp);
  const float E = 2.0f * S;
  const float H = 0.5f * vkr_SysLdexp(1.0f, -Exp);
  const float Off = 0.333333343f * static_cast<float>(2 * (Exp & 1) - 1);
  Ext = vkr_CUtilVec3<float>(E);
  for (vkr_EngMiscSplitAxis a : kAxes) {
    const float Scaled = static_cast<float>(double(H) * double(Pos.*a) + double(Off));
    const float K = Floor(Scaled);
    Cen.*a = static_cast<float>((double(K) - double(Off)) * double(E) + double(S));
  }
}

void vkr_CEngMiscSpace::CalcCenExtSplitFromGeo(vkr_CUtilVec3<float>& Cen, vkr_CUtilVec3<float>& Ext,
                                               vkr_EngMiscSplitAxis& Split,
                                               const vkr_CUtilVec3<float>& GeoCen,
                                               const vkr_CUtilVec3<float>& GeoExt) const {
  vkr_CUtilVec3<float> RawCen(GeoCen.x * kCellScale.x, GeoCen.y * kCellScale.y,
                              GeoCen.z * kCellScale.z);
  vkr_CUtilVec3<float> RawExt(GeoExt.x * kCellScale.x, GeoExt.y * kCellScale.y,
                              GeoExt.z * kCellScale.z);
  for (vkr_EngMiscSplitAxis a : kAxes) {
    RawCen.*a = ClampCoord(RawCen.*a);
    RawExt.*a = ClampExt(RawExt.*a);
  }
  float M = GetMaxComp(RawExt);
  if (M == 0.0f) {
    Cen = RawCen;
    Ext = vkr_CUtilVec3<float>(0.0f);
    Split = kAxes[0];
    return;
  }
  const float MinExt = vkr_UtilMax(kCellExtMin, kCellExtMinRel * GetMaxAbsComp(RawCen));
  if (M < MinExt) {
    RawExt = vkr_CUtilVec3<float>(MinExt);
    M = MinExt;
  }

  float Mant;
  int Exp;
  vkr_SysFrexp(M, Mant, Exp);
  vkr_CUtilVec3<float> CurCen, CurExt;
  CalcExpCenExt(CurCen, CurExt, RawCen, Exp);
  VKR_ASSERT(BoxInLooseCell(CurCen, CurExt, RawCen, RawExt));

  // Halve towards the box centre, x, y, z, x, ..., until the box no longer
  // fits the loose box of the half on its side. The axis of M can be halved
  // at most twice, so the loop ends.
  for (int i = 0;; i = (i + 1) % 3) {
    const vkr_EngMiscSplitAxis a = kAxes[i];
    Split = a;
    const float D = RawCen.*a - CurCen.*a;
    const float Half = 0.5f * (CurExt.*a);
    const float Quarter = 0.25f * (CurExt.*a);
    const float T = std::fabs(D) - Quarter;
    if (double(Half) - double(RawExt.*a) < std::fabs(T)) break;
    CurExt.*a = Half;
    CurCen.*a = D < 0.0f ? CurCen.*a - Quarter : CurCen.*a + Quarter;
  }
  VKR_ASSERT(BoxInLooseCell(CurCen, CurExt, RawCen, RawExt));
  Cen = CurCen;
  Ext = CurExt;
}

void vkr_CEngMiscSpace::CalcBrCenExt(vkr_CUtilVec3<float>& BrCen, vkr_CUtilVec3<float>& BrExt,
                                     vkr_EngMiscSplitAxis& BrSplit,
                                     const vkr_CUtilVec3<float>& Cen1,
                                     const vkr_CUtilVec3<float>& Ext1,
                                     const vkr_CUtilVec3<float>& Cen2,
                                     const vkr_CUtilVec3<float>& Ext2) const {
  const vkr_CUtilVec3<float> MinExt = CompMax(Ext1, Ext2);
  const float A = 0.5f * GetMaxComp(MinExt);
  const float B = GetMaxAbsComp(Cen2 - Cen1);
  float Size = A > B ? A : B;
  if (Size == 0.0f) {
    BrCen = Cen1;
    BrExt = vkr_CUtilVec3<float>(0.0f);
    BrSplit = kAxes[0];
    return;
  }
  // Two points closer than any level the float arithmetic can express.
  if (Size < kCellExtMin) Size = kCellExtMin;

  float Mant;
  int Exp;
  vkr_SysFrexp(Size, Mant, Exp);
  vkr_CUtilVec3<float> CurCen, CurExt;
  for (;; ++Exp) {
    CalcExpCenExt(CurCen, CurExt, Cen1, Exp);
    if (IsCompLessEqual(CompAbs(Cen2 - CurCen), CurExt * 0.5f)) break;
  }

  // Descend while both centres lie in the same half and the cell is still
  // larger than the larger of the two extents.
  for (int i = 0;; i = (i + 1) % 3) {
    const vkr_EngMiscSplitAxis a = kAxes[i];
    BrSplit = a;
    if (MinExt.*a == CurExt.*a) break;
    const bool Low1 = Cen1.*a < CurCen.*a;
    const bool Low2 = Cen2.*a < CurCen.*a;
    if (Low1 != Low2) break;
    CurCen.*a = Low1 ? CurCen.*a - 0.25f * (CurExt.*a) : 0.25f * (CurExt.*a) + CurCen.*a;
    CurExt.*a = 0.5f * (CurExt.*a);
  }
  BrCen = CurCen;
  BrExt = CurExt;
}

bool vkr_CEngMiscSpace::BelongsTo(const vkr_CUtilVec3<float>& Cen, const vkr_CUtilVec3<float>& Ext,
                                  const vkr_CUtilVec3<float>& NodeCen,
                                  const vkr_CUtilVec3<float>& NodeExt) const {
  return IsCompGreaterEqual(NodeExt, Ext) &&
         IsCompLessEqual(CompAbs(Cen - NodeCen), NodeExt * 0.5f);
}
