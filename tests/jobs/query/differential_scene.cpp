// The scenes the brute-force comparison queries.
#include <algorithm>
#include <cmath>
#include <set>

#include "differential.h"

// Fills the space in two passes: every entry is placed once, then a roll of 20 places 30% again,
// extracts 10%, and gives 5% a NaN rotation. Each Item pairs the entry with the box brute force
// uses; m_Box is current only while m_Inserted is true, since taking an entry out leaves the old
// box behind.
Scene::Scene(const Regime& R, unsigned Seed)
    : m_Centre(R.m_Centre), m_Rng(Seed), m_Space(vkr_EngMiscSpaceCreate()) {
  // The tolerance grows with the coordinates: about 4e-8 around the origin (40 * 1e-9), about
  // 0.015 where the centre reaches 1.5e7.
  m_Tol = 1e-9L * std::max(1.0L, GetMaxAbsComp(vkr_OracleVec(m_Centre)) + kSpread);
  m_Items.resize(kEntryCount);
  for (Item& It : m_Items) {
    It.m_Entry = m_Space->CreateEntry();
    Place(It);
  }
  for (Item& It : m_Items) {
    const int Roll = Pick(20);
    if (Roll < 6) {
      Place(It);  // moved
    } else if (Roll < 8) {
      It.m_Entry->Extract();
      It.m_Inserted = false;
    } else if (Roll < 9) {
      // The NaN rotation is expected to take the entry out of the space, hence the cleared flag.
      It.m_Entry->Appoint(Point(0.0f), Quat(0.0f, 0.0f, 0.0f, NAN), Vec(1.0f));
      It.m_Inserted = false;
    }
  }
}

Vec Scene::Point(float Margin) {
  const float S = kSpread + Margin;
  return Vec(m_Centre.x + Uniform(-S, S), m_Centre.y + Uniform(-S, S), m_Centre.z + Uniform(-S, S));
}

Vec Scene::Direction() {
  for (;;) {
    const Vec D(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
    if (D.x * D.x + D.y * D.y + D.z * D.z > 0.01f) return D;
  }
}

Quat Scene::Rotation() {
  switch (Pick(6)) {
    case 0:
      return Quat(0.0f);  // the point Pos
    case 1:
      return Quat(0.0f, 0.7071068f, 0.0f, 0.7071068f);  // a quarter turn, near unit
    case 2:
      return Quat(0.0f, 0.0f, 0.0f, Uniform(0.5f, 1.5f));  // axis-aligned, scaled
    default: {
      const float Scale = Pick(2) ? 1.0f : Uniform(0.6f, 1.4f);
      for (;;) {
        const Quat q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
        const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        if (n > 0.1f)
          return Quat(q.x / n * Scale, q.y / n * Scale, q.z / n * Scale, q.w / n * Scale);
      }
    }
  }
}

Vec Scene::Extent(float Max) {
  auto One = [&] {
    // One extent in 8 is zero, and a quarter of the rest are negative, so flat and mirrored boxes
    // turn up too.
    if (Pick(8) == 0) return 0.0f;
    return Pick(4) == 0 ? -Uniform(0.0f, Max) : Uniform(0.0f, Max);
  };
  return Vec(One(), One(), One());
}

const Item& Scene::SizedItem() {
  // Draws until an entry fits, so the scene must hold at least one inserted box of that size.
  for (;;) {
    const Item& It = m_Items[Pick(kEntryCount)];
    if (It.m_Inserted && GetMaxComp(It.m_Box.m_Half) > 0.2L) return It;
  }
}

void Scene::Disturb(const std::set<const vkr_CEngSpaceEntry*>& Hit) {
  for (Item& It : m_Items) {
    // Destroyed entries stay in m_Items with a null pointer, so that test comes first.
    if (!It.m_Entry || (!Hit.count(It.m_Entry.Get()) && Pick(10) != 0)) continue;
    switch (Pick(3)) {
      case 0:
        Place(It);
        break;
      case 1:
        It.m_Entry->Extract();
        It.m_Inserted = false;
        break;
      default:
        It.m_Entry = nullptr;
        It.m_Inserted = false;
    }
  }
}

void Scene::Place(Item& It) {
  const Vec Pos = Point(0.0f);
  const Quat Rot = Rotation();
  const Vec Ext = Extent(4.0f);
  It.m_Entry->Appoint(Pos, Rot, Ext);
  It.m_Inserted = true;
  It.m_Box = vkr_COracleBox::FromEntry(Pos, Rot, Ext);
}
