// The brute-force comparison's scenes and query cases: random entries
// around a centre, some moved and some taken out, and for each query kind a
// job with what brute force says about each box.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "oracle.h"
#include "query_walks.h"
#include "velkor/eng_misc.h"

constexpr long double kInf = std::numeric_limits<long double>::infinity();
constexpr int kEntryCount = 300;
constexpr int kQueriesPerScene = 40;
constexpr float kSpread = 40.0f;  // entries lie within this of the scene centre

// The centres scenes lie around, and a scene's entries with their boxes as
// brute force sees them.

struct Regime {
  const char* m_Name;
  Vec m_Centre;
};

inline const Regime kRegimes[] = {
    {"Origin", Vec(0.0f)},
    {"At1e5", Vec(1e5f, -1e5f, 3e4f)},
    {"At1e6", Vec(-1e6f, 2e6f, 1e6f)},
    {"At1e7", Vec(1e7f, -1e7f, 1.5e7f)},
};

struct Item {
  vkr_CUtilPtr<vkr_CEngSpaceEntry> m_Entry;
  bool m_Inserted = false;
  vkr_COracleBox m_Box;
};

class Scene {
 public:
  Scene(const Regime& R, unsigned Seed);

  float Uniform(float Lo, float Hi) { return std::uniform_real_distribution<float>(Lo, Hi)(m_Rng); }
  int Pick(int N) { return std::uniform_int_distribution<int>(0, N - 1)(m_Rng); }

  Vec Point(float Margin);
  Vec Direction();
  Quat Rotation();
  Vec Extent(float Max);
  /// An inserted entry whose box has some size.
  const Item& SizedItem();

  /// Moves, takes out or destroys each entry of Hit (the entries a job found)
  /// and about a tenth of the others.
  void Disturb(const std::set<const vkr_CEngSpaceEntry*>& Hit);

  Vec m_Centre;
  long double m_Tol;
  std::mt19937 m_Rng;
  vkr_CUtilPtr<vkr_CEngSpace> m_Space;
  std::vector<Item> m_Items;

 private:
  void Place(Item& It);
};

// A query case: a job and what brute force says about each box.

struct Hit {
  const vkr_CEngSpaceEntry* m_Entry;
  float m_Dist;  ///< NaN for jobs without distances
};

struct Judgement {
  bool m_Must;                   ///< the query hits the box shrunk by the tolerance
  bool m_May;                    ///< the query hits the box grown by it
  long double m_DistLo = -kInf;  ///< entry distance into the grown box
  long double m_DistHi = kInf;   ///< entry distance into the shrunk box
};

class QueryCase {
 public:
  virtual ~QueryCase() = default;
  virtual vkr_CEngSpaceJob& Job() = 0;
  /// A copy, to run the same query another way.
  virtual std::unique_ptr<QueryCase> Clone() const = 0;
  virtual std::vector<Hit> Found() const = 0;
  /// Makes the job as new, to run it again.
  virtual void Reset() = 0;
  virtual Judgement Judge(const vkr_COracleBox& Box, long double Tol) const = 0;
  /// How many entries the job keeps at most (the nearest ones).
  virtual std::size_t Count() const { return std::numeric_limits<std::size_t>::max(); }
};

// The kinds of query.

enum class Mode {
  kEach,          ///< the job delivers every entry it wants
  kNearest,       ///< the job delivers the nearest entry it wants
  kPairs,         ///< vkr_EngJobsFindPairs over the whole space
  kPairsBetween,  ///< vkr_EngJobsFindPairsBetween over two spaces
  kMovedPairs,    ///< vkr_EngJobsFindMovedPairs for some of the entries, inserted or not
};

struct Kind {
  const char* m_Name;
  Mode m_Mode;
  std::function<std::unique_ptr<QueryCase>(Scene&)> m_Make;
};

/// Every query kind, and how many there are; the pair kinds make no case.
extern const Kind kKinds[];
extern const std::size_t kKindCount;
