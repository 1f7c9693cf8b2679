/*
 * Writes a top view of one frame as SVG text, straight into one open file, so whatever is written
 * later covers what came before. Canvas turns ground coordinates into pixels for all the layers.
 * The tree is walked three times: to choose a minimum width, to find the deepest node that passes
 * it, and to outline those that pass. Boxes are flattened to footprints and sorted by size into
 * two layers, which gather them and are written only after the last box. Rays and query results go
 * on top.
 */
#include "demo_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_set>

namespace {

constexpr float kImageSize = 1400.0f;
constexpr float kMargin = 20.0f;
constexpr int kRaysDrawn = 48;

struct Point2 {
  float x, z;
};

// Twice the signed area of the triangle o, a, b: positive when the path turns counter-clockwise
// with x right and z up, zero when the points lie on one line.
float Cross2(const Point2& o, const Point2& a, const Point2& b) {
  return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x);
}

// Convex hull, counter-clockwise, by the monotone chain.
std::vector<Point2> Hull(std::vector<Point2> P) {
  // Ordered by x, then z, so that the chain can run from the leftmost point to the rightmost and
  // back.
  std::sort(P.begin(), P.end(), [](const Point2& a, const Point2& b) {
    return a.x < b.x || (a.x == b.x && a.z < b.z);
  });
  // Room for both chains before any point is dropped. P must hold at least one point, as P.size()
  // - 1 below would wrap; both callers pass eight.
  std::vector<Point2> H(2 * P.size());
  std::size_t k = 0;
  // The lower chain. A point that makes no strict left turn is popped, which also removes
  // duplicates and points in the middle of an edge.
  for (std::size_t i = 0; i < P.size(); ++i) {
    while (k >= 2 && Cross2(H[k - 2], H[k - 1], P[i]) <= 0) --k;
    H[k++] = P[i];
  }
  // The upper chain, walking back from the last point but one. The bound t keeps the pops from
  // eating into the finished lower chain.
  for (std::size_t i = P.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && Cross2(H[k - 2], H[k - 1], P[i]) <= 0) --k;
    H[k++] = P[i];
  }
  // The walk back ends on the starting point, so the last entry repeats the first. The four
  // corners of a square give k = 5 and leave 4 points.
  H.resize(k > 1 ? k - 1 : k);
  return H;
}

class Canvas {
 public:
  // The ground's side fills the image less both margins. With a half size of 100 the scale is 1360
  // / 200 = 6.8, so x = -100 lands on pixel 20, 0 on 700 and 100 on 1380. HalfSize must not be
  // zero. The file stays the caller's to close.
  Canvas(std::FILE* Out, float HalfSize)
      : m_Out(Out), m_Half(HalfSize), m_Scale((kImageSize - 2 * kMargin) / (2 * HalfSize)) {}

  float X(float x) const { return kMargin + (x + m_Half) * m_Scale; }
  float Z(float z) const { return kMargin + (z + m_Half) * m_Scale; }
  float Len(float d) const { return d * m_Scale; }

  // Style is copied as it stands into the tag, here and in the other shapes, so it must be
  // complete attributes.
  void Polygon(const std::vector<Point2>& P, const char* Style) {
    std::fprintf(m_Out, "<polygon points=\"");
    for (const Point2& p : P) std::fprintf(m_Out, "%.1f,%.1f ", X(p.x), Z(p.z));
    std::fprintf(m_Out, "\" %s/>\n", Style);
  }
  // Takes ground coordinates. Sides are held to at least half a pixel, so that flat or very thin
  // bounds still leave a mark.
  void Rect(float MinX, float MinZ, float MaxX, float MaxZ, const char* Style) {
    std::fprintf(m_Out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" %s/>\n",
                 X(MinX), Z(MinZ), std::max(Len(MaxX - MinX), 0.5f),
                 std::max(Len(MaxZ - MinZ), 0.5f), Style);
  }
  void Line(const Point2& a, const Point2& b, const char* Style) {
    std::fprintf(m_Out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" %s/>\n", X(a.x),
                 Z(a.z), X(b.x), Z(b.z), Style);
  }
  // R is in pixels, unlike the centre: a radius on the ground has to go through Len first, while
  // markers of fixed size pass a plain number.
  void Circle(const Point2& c, float R, const char* Style) {
    std::fprintf(m_Out, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" %s/>\n", X(c.x), Z(c.z), R,
                 Style);
  }

 private:
  std::FILE* m_Out;
  float m_Half;
  float m_Scale;
};

// The outline of the box seen from above. The columns of the rotation matrix are the box's own
// axes in the world, and the hull of the eight corners without their heights is the outline, even
// for a box that is tilted.
std::vector<Point2> Footprint(const vkr_CDemoBox& Box) {
  const vkr_CUtilMat3<float> R = GetRotMat(Box.m_Rot);
  const vkr_CDemoVec A(R.m00, R.m10, R.m20), B(R.m01, R.m11, R.m21), C(R.m02, R.m12, R.m22);
  std::vector<Point2> P;
  // The bits of i choose the signs of the half extents: i = 5 is binary 101, which takes +x, -y
  // and +z.
  for (int i = 0; i < 8; ++i) {
    const vkr_CDemoVec c = Box.m_Pos + A * (i & 1 ? Box.m_Ext.x : -Box.m_Ext.x) +
                           B * (i & 2 ? Box.m_Ext.y : -Box.m_Ext.y) +
                           C * (i & 4 ? Box.m_Ext.z : -Box.m_Ext.z);
    P.push_back({c.x, c.z});
  }
  return Hull(P);
}

// At most this many nodes are outlined, the widest on screen: drawn, the
// hundreds of thousands of small leaves of a large scene only fill the
// picture with lines. Boxes narrower than kMinBoxPixels become one pixel.
constexpr std::size_t kNodesDrawn = 10000;
constexpr float kMinNodePixels = 4.0f;
constexpr float kMinBoxPixels = 2.0f;

// The longer ground side of the bounds, in pixels. Height plays no part, as it cannot be seen from
// above.
float CalcScreenWidth(const Canvas& C, const vkr_CEngMiscSpaceNodeView& Node) {
  return C.Len(
      std::max(Node.m_BoundMax.x - Node.m_BoundMin.x, Node.m_BoundMax.z - Node.m_BoundMin.z));
}

// Measures the longer side of the shape's upright bounding rectangle. Shape must not be empty,
// because the search starts from its first point.
bool IsTiny(const Canvas& C, const std::vector<Point2>& Shape) {
  Point2 Min = Shape.front(), Max = Shape.front();
  for (const Point2& p : Shape) {
    Min = {std::min(Min.x, p.x), std::min(Min.z, p.z)};
    Max = {std::max(Max.x, p.x), std::max(Max.z, p.z)};
  }
  return C.Len(std::max(Max.x - Min.x, Max.z - Min.z)) < kMinBoxPixels;
}

// Picks the nodes to outline: those at least as wide on screen as the
// kNodesDrawn-th widest, and never narrower than kMinNodePixels.
class NodeSizer : public vkr_CEngMiscSpaceNodeVisitor {
 public:
  explicit NodeSizer(const Canvas& C) : m_Canvas(C) {}

  void VisitNode(const vkr_CEngMiscSpaceNodeView& Node) override {
    m_Widths.push_back(CalcScreenWidth(m_Canvas, Node));
  }
  float CalcMinWidth() {
    if (m_Widths.size() <= kNodesDrawn) return kMinNodePixels;
    std::nth_element(m_Widths.begin(), m_Widths.begin() + (kNodesDrawn - 1), m_Widths.end(),
                     std::greater<float>());
    // Strictly wider than the first node left out, so ties stay within the count.
    const float Cut = std::nextafter(m_Widths[kNodesDrawn], HUGE_VALF);
    return std::max(kMinNodePixels, Cut);
  }

 private:
  const Canvas& m_Canvas;
  std::vector<float> m_Widths;
};

// The depth of the deepest node that is outlined.
class DrawnDepthFinder : public vkr_CEngMiscSpaceNodeVisitor {
 public:
  // MinWidth must be the value later given to NodeOutliner. The two tests are exact opposites, so
  // no node is outlined at a depth that has no style class.
  DrawnDepthFinder(const Canvas& C, float MinWidth) : m_Canvas(C), m_MinWidth(MinWidth) {}

  void VisitNode(const vkr_CEngMiscSpaceNodeView& Node) override {
    if (CalcScreenWidth(m_Canvas, Node) >= m_MinWidth) {
      m_MaxDepth = std::max(m_MaxDepth, Node.m_Depth);
    }
  }
  std::size_t GetMaxDepth() const { return m_MaxDepth; }

 private:
  const Canvas& m_Canvas;
  float m_MinWidth;
  // Stays 0 when no node is wide enough, which still yields one style class.
  std::size_t m_MaxDepth = 0;
};

// Outlines the bounds of the nodes picked, with one style class per depth:
// its hue runs from blue at the root through green to red in the deepest.
class NodeOutliner : public vkr_CEngMiscSpaceNodeVisitor {
 public:
  NodeOutliner(Canvas& C, std::FILE* Out, float MinWidth, std::size_t MaxDepth)
      : m_Canvas(C), m_MinWidth(MinWidth) {
    std::fprintf(Out, "<style>");
    for (std::size_t Depth = 0; Depth <= MaxDepth; ++Depth) {
      // A tree drawn only at its root has MaxDepth 0, and the test avoids dividing by it.
      const float Along = MaxDepth > 0 ? float(Depth) / float(MaxDepth) : 0.0f;
      std::fprintf(Out,
                   ".n%zu{fill:none;stroke:hsl(%d,85%%,42%%);stroke-width:%.2f;"
                   "stroke-opacity:0.75}",
                   Depth, int(230.0f * (1.0f - Along)), 2.5f - 2.0f * Along);
    }
    std::fprintf(Out, "</style>\n");
  }

  void VisitNode(const vkr_CEngMiscSpaceNodeView& Node) override {
    if (CalcScreenWidth(m_Canvas, Node) < m_MinWidth) return;
    // Large enough for any 64-bit depth: 8 characters before the number, up to 20 digits, the
    // closing quote and the terminator make 30.
    char Style[32];
    std::snprintf(Style, sizeof Style, "class=\"n%zu\"", Node.m_Depth);
    m_Canvas.Rect(Node.m_BoundMin.x, Node.m_BoundMin.z, Node.m_BoundMax.x, Node.m_BoundMax.z,
                  Style);
  }

 private:
  Canvas& m_Canvas;
  float m_MinWidth;
};

// Boxes large enough to show their shape, one path per style: filled by
// what the camera keeps or a ray hits, outlined when in a pair.
class ShapeLayer {
 public:
  explicit ShapeLayer(const Canvas& C) : m_Canvas(C) {}

  // Appends one closed outline to the path of its style. Only the first corner is absolute, the
  // rest are steps from the corner before, which keeps the text short: pixels (100,100),
  // (110,100), (110,120) become M100.0 100.0l10.0 0.0 0.0 20.0 z.
  void Add(const std::vector<Point2>& Shape, int Fill, bool Paired) {
    std::string& Path = m_Paths[Fill][Paired];
    char Step[48];
    float LastX = m_Canvas.X(Shape.front().x), LastZ = m_Canvas.Z(Shape.front().z);
    std::snprintf(Step, sizeof Step, "M%.1f %.1fl", LastX, LastZ);
    Path += Step;
    for (std::size_t i = 1; i < Shape.size(); ++i) {
      const float x = m_Canvas.X(Shape[i].x), z = m_Canvas.Z(Shape[i].z);
      std::snprintf(Step, sizeof Step, "%.1f %.1f ", x - LastX, z - LastZ);
      Path += Step;
      LastX = x;
      LastZ = z;
    }
    Path += 'z';
  }

  void Write(std::FILE* Out) const {
    static const char* const kFill[3] = {"#8d99ae", "#3a86ff", "#d62828"};
    // An outline 2 units wide on the ground, within 0.6 to 1.6 pixels: in a
    // large scene a fixed width would cover the boxes it marks.
    const float Outline = std::min(1.6f, std::max(0.6f, m_Canvas.Len(2.0f)));
    // Grey goes first, then blue, then red, so hit boxes end up on top. Hull winds its outlines
    // the same way round, so where boxes of one path overlap the default fill rule keeps the area
    // filled.
    for (int Fill = 0; Fill < 3; ++Fill) {
      for (int Paired = 0; Paired < 2; ++Paired) {
        std::fprintf(Out, "<path fill=\"%s\"", kFill[Fill]);
        if (Paired) std::fprintf(Out, " stroke=\"#f77f00\" stroke-width=\"%.2f\"", Outline);
        std::fprintf(Out, " d=\"%s\"/>\n", m_Paths[Fill][Paired].c_str());
      }
    }
  }

 private:
  const Canvas& m_Canvas;
  // First index: 0 for neither, 1 for in view, 2 for hit by a ray. Second index: 1 when the box is
  // in a pair.
  std::string m_Paths[3][2];
};

// Boxes too small to show their shape, one pixel each in the colour of the
// most telling of them there: a ray hit over a pair over a box in view over
// a culled one. Written as one path per colour, a run of pixels per row.
class PixelLayer {
 public:
  // The order is the precedence: Add keeps the greater value, and Write uses the values as indices
  // into its colours.
  enum Kind : unsigned char { kNone, kCulled, kVisible, kPaired, kHit, kKindCnt };

  explicit PixelLayer(const Canvas& C)
      : m_Canvas(C), m_Side(int(kImageSize)), m_Kinds(std::size_t(m_Side) * m_Side, kNone) {}

  void Add(const Point2& Centre, Kind K) {
    // Floor before the conversion, since int() rounds towards zero and would move a centre at -0.5
    // into column 0 instead of leaving it outside.
    const int x = int(std::floor(m_Canvas.X(Centre.x)));
    const int z = int(std::floor(m_Canvas.Z(Centre.z)));
    if (x < 0 || z < 0 || x >= m_Side || z >= m_Side) return;
    unsigned char& Cell = m_Kinds[std::size_t(z) * m_Side + x];
    Cell = std::max<unsigned char>(Cell, K);
  }

  void Write(std::FILE* Out) const {
    static const char* const kFill[kKindCnt] = {"", "#8d99ae", "#3a86ff", "#f77f00", "#d62828"};
    for (int K = kCulled; K < kKindCnt; ++K) {
      std::fprintf(Out, "<path fill=\"%s\" d=\"", kFill[K]);
      // Starting from 0 makes the first move absolute, as SVG reads a leading m that way.
      int LastX = 0, LastZ = 0;
      for (int z = 0; z < m_Side; ++z) {
        // No step in the loop header: a miss advances by one pixel, a run by its whole length.
        // Runs end with their row.
        for (int x = 0; x < m_Side;) {
          if (m_Kinds[std::size_t(z) * m_Side + x] != K) {
            ++x;
            continue;
          }
          int Run = 1;
          while (x + Run < m_Side && m_Kinds[std::size_t(z) * m_Side + x + Run] == K) ++Run;
          // Relative moves from the last run's start keep each run short.
          std::fprintf(Out, "m%d %dh%dv1h-%dz", x - LastX, z - LastZ, Run, Run);
          // The closing z puts the pen back at the run's start, so the next move counts from
          // there. Runs of 3 at (10,5) and 1 at (20,5) give m10 5h3v1h-3zm10 0h1v1h-1z.
          LastX = x;
          LastZ = z;
          x += Run;
        }
      }
      std::fprintf(Out, "\"/>\n");
    }
  }

 private:
  const Canvas& m_Canvas;
  int m_Side;
  std::vector<unsigned char> m_Kinds;
};

// Projects the corners at distance 1 and at m_Far onto the ground. The 1 has to agree with the
// near distance CameraAt gives the frustum, or the drawing would differ from what culls.
std::vector<Point2> FrustumFootprint(const vkr_CDemoCamera& Cam) {
  std::vector<Point2> P;
  for (float Dist : {1.0f, Cam.m_Far}) {
    for (float sx : {-1.0f, 1.0f}) {
      for (float sy : {-1.0f, 1.0f}) {
        const vkr_CDemoVec c =
            Cam.m_Eye +
            (Cam.m_Forward + Cam.m_Right * (sx * Cam.m_TanX) + Cam.m_Up * (sy * Cam.m_TanY)) * Dist;
        P.push_back({c.x, c.z});
      }
    }
  }
  return Hull(P);
}

// The point Dist along the ray, seen from above. The direction is normalised here because CastRays
// does not do so; it must not be zero.
Point2 Along(const vkr_CEngJobsRay& Ray, float Dist) {
  const vkr_CDemoVec& D = Ray.m_Dir;
  const float Inv = 1.0f / std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
  return {Ray.m_Origin.x + D.x * Inv * Dist, Ray.m_Origin.z + D.z * Inv * Dist};
}

// The player (green), its nearest boxes joined to it, the ball's path up to
// where it hits (purple), and the trigger volumes, filled when touched.
void DrawQueries(Canvas& C, const vkr_CDemoQueries& Queries, const vkr_CDemoQueryFrame& Frame) {
  std::unordered_set<const vkr_CEngSpaceEntry*> Touched;
  for (const vkr_CEngJobsPair& P : Frame.m_Triggered) Touched.insert(P.m_First);
  for (const vkr_CDemoBox& Trigger : Queries.GetTriggers()) {
    C.Polygon(Footprint(Trigger),
              Touched.count(Trigger.m_Entry.Get())
                  ? "fill=\"#2a9d8f\" fill-opacity=\"0.35\" stroke=\"#2a9d8f\""
                  : "fill=\"none\" stroke=\"#2a9d8f\" stroke-dasharray=\"5 3\"");
  }
  const Point2 Player = {Frame.m_Player.x, Frame.m_Player.z};
  for (const vkr_CEngJobsNearHit& Hit : Frame.m_Nearest) {
    vkr_CDemoVec Pos, Ext;
    vkr_CDemoQuat Rot;
    // Reads where the box is now, so the picture has to be written before the scene moves on from
    // the queried frame.
    Hit.m_Entry->GetBox(Pos, Rot, Ext);
    C.Line(Player, {Pos.x, Pos.z}, "stroke=\"#2b9348\" stroke-width=\"1\"");
  }
  // m_Time is used as the fraction of the path flown: 0.25 stops the ball a quarter of the way.
  // Without a hit it is drawn to its end.
  const float t = Frame.m_BallHit.m_Entry ? Frame.m_BallHit.m_Time : 1.0f;
  const vkr_CDemoVec Stop = Frame.m_BallFrom + (Frame.m_BallTo - Frame.m_BallFrom) * t;
  C.Line(Player, {Stop.x, Stop.z}, "stroke=\"#7b2cbf\" stroke-width=\"2\"");
  // One extra pixel keeps the ball visible when a large ground shrinks its radius to almost
  // nothing.
  C.Circle({Stop.x, Stop.z}, C.Len(Frame.m_BallRadius) + 1.0f,
           "fill=\"#7b2cbf\" fill-opacity=\"0.6\"");
  C.Circle(Player, 6.0f, "fill=\"#2b9348\"");
}

}  // namespace

bool vkr_DemoWriteSvg(const std::string& Path, vkr_CDemoWorld& World,
                      const vkr_CDemoQueries& Queries, const vkr_CDemoFrame& Frame) {
  std::FILE* Out = std::fopen(Path.c_str(), "w");
  if (!Out) return false;
  Canvas C(Out, World.GetHalfSize());
  // The image is 68 taller than the ground's square, room for the three caption lines at 8, 30 and
  // 52 below it.
  std::fprintf(Out,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
               "viewBox=\"0 0 %.0f %.0f\">\n<rect width=\"100%%\" height=\"100%%\" "
               "fill=\"#fbfaf7\"/>\n",
               kImageSize, kImageSize + 68, kImageSize, kImageSize + 68);

  // Everything but the caption stays within the ground's square.
  std::fprintf(Out,
               "<clipPath id=\"ground\"><rect x=\"0\" y=\"0\" width=\"%.0f\" "
               "height=\"%.0f\"/></clipPath>\n<g clip-path=\"url(#ground)\">\n<g id=\"tree\">\n",
               kImageSize, kImageSize);
  // The three walks must see the same tree, since the width and depth found by the first two
  // decide what the third draws.
  NodeSizer Sizer(C);
  World.GetTree().VisitNodes(Sizer);
  const float MinWidth = Sizer.CalcMinWidth();
  DrawnDepthFinder Depth(C, MinWidth);
  World.GetTree().VisitNodes(Depth);
  NodeOutliner Outliner(C, Out, MinWidth, Depth.GetMaxDepth());
  World.GetTree().VisitNodes(Outliner);
  std::fprintf(Out, "</g>\n<g id=\"frustum\">\n");
  C.Polygon(FrustumFootprint(Frame.m_Camera),
            "fill=\"#f5d742\" fill-opacity=\"0.18\" stroke=\"#b89b00\" stroke-width=\"1.5\"");

  const std::unordered_set<const vkr_CEngSpaceEntry*> Visible(Frame.m_Visible.begin(),
                                                              Frame.m_Visible.end());
  std::unordered_set<const vkr_CEngSpaceEntry*> Paired, Hit;
  for (const vkr_CEngJobsPair& P : Frame.m_Pairs) {
    Paired.insert(P.m_First);
    Paired.insert(P.m_Second);
  }
  // A ray that missed adds a null, which matches no box.
  for (const vkr_CEngJobsRayHit& H : Frame.m_Hits) Hit.insert(H.m_Entry);

  std::fprintf(Out, "</g>\n<g id=\"boxes\">\n");
  ShapeLayer Shapes(C);
  PixelLayer Pixels(C);
  for (const vkr_CDemoBox& Box : World.GetBoxes()) {
    const vkr_CEngSpaceEntry* E = Box.m_Entry.Get();
    const std::vector<Point2> Shape = Footprint(Box);
    // A pixel has room for one colour, so a tiny box in view and in a pair is just orange, while a
    // larger one is blue with an orange outline.
    if (IsTiny(C, Shape)) {
      Pixels.Add({Box.m_Pos.x, Box.m_Pos.z}, Hit.count(E)       ? PixelLayer::kHit
                                             : Paired.count(E)  ? PixelLayer::kPaired
                                             : Visible.count(E) ? PixelLayer::kVisible
                                                                : PixelLayer::kCulled);
      continue;
    }
    Shapes.Add(Shape, Hit.count(E) ? 2 : Visible.count(E) ? 1 : 0, Paired.count(E) != 0);
  }
  // Shapes first, so that single pixels are not hidden beneath large boxes.
  Shapes.Write(Out);
  Pixels.Write(Out);

  std::fprintf(Out, "</g>\n<g id=\"rays\">\n");
  // Only the first rays are drawn, but the hits of the whole frame colour the boxes, so a red box
  // may have no ray leading to it. Rays and hits are matched by index.
  const std::size_t Drawn = std::min<std::size_t>(Frame.m_Rays.size(), kRaysDrawn);
  for (std::size_t i = 0; i < Drawn; ++i) {
    const vkr_CEngJobsRay& Ray = Frame.m_Rays[i];
    const vkr_CEngJobsRayHit& H = Frame.m_Hits[i];
    const Point2 From = {Ray.m_Origin.x, Ray.m_Origin.z};
    if (H.m_Entry) {
      C.Line(From, Along(Ray, H.m_Dist), "stroke=\"#d62828\" stroke-width=\"0.8\"");
      C.Circle(Along(Ray, H.m_Dist), 2.5f, "fill=\"#d62828\"");
    } else {
      C.Line(From, Along(Ray, Ray.m_MaxDist),
             "stroke=\"#d62828\" stroke-width=\"0.5\" stroke-dasharray=\"4 3\"");
    }
  }
  // Drawn after the rays to cover the point where they all start.
  C.Circle({Frame.m_Camera.m_Eye.x, Frame.m_Camera.m_Eye.z}, 6.0f, "fill=\"#222\"");
  std::fprintf(Out, "</g>\n<g id=\"queries\">\n");
  DrawQueries(C, Queries, Frame.m_Queries);

  // Closes the clipped group as well, because the caption lies below the ground's square and would
  // be cut off.
  std::fprintf(
      Out,
      "</g>\n</g>\n<text x=\"%.0f\" y=\"%.0f\" font-family=\"sans-serif\" font-size=\"15\" "
      "fill=\"#222\">Frame %d from above (x right, z down). Tree: bounds of the nodes at least "
      "%.0f px wide, blue at the root to red in the deepest of them.</text>\n",
      kMargin, kImageSize + 8, Frame.m_Index, MinWidth);
  std::fprintf(Out,
               "<text x=\"%.0f\" y=\"%.0f\" font-family=\"sans-serif\" font-size=\"15\" "
               "fill=\"#222\">Boxes: grey culled, blue in view, red hit by a ray, orange outline "
               "in an overlapping pair (tiny ones: a pixel, orange when paired). Camera black, "
               "frustum yellow, rays red.</text>\n",
               kMargin, kImageSize + 30);
  std::fprintf(
      Out,
      "<text x=\"%.0f\" y=\"%.0f\" font-family=\"sans-serif\" font-size=\"15\" "
      "fill=\"#222\">Player green, joined to its %d nearest boxes; its thrown ball purple, "
      "up to the first box it hits; trigger volumes teal, filled when a box touches "
      "them.</text>\n</svg>\n",
      kMargin, kImageSize + 52, vkr_CDemoQueries::kNearestCount);
  // Closing flushes what is still buffered, so an error in those last writes is reported too.
  return std::fclose(Out) == 0;
}
