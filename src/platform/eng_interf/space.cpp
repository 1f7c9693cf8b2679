/*
 * Defines the space interfaces' constructors and destructors out of line, and an EnumReach built
 * on EnumPruned.
 */
#include "velkor/eng_interf/space.h"

vkr_CEngSpaceEntry::vkr_CEngSpaceEntry() = default;
vkr_CEngSpaceEntry::~vkr_CEngSpaceEntry() = default;

vkr_CEngSpace::vkr_CEngSpace() = default;
vkr_CEngSpace::~vkr_CEngSpace() = default;

// The reaches are never read here, so they narrow nothing: each job gets a full EnumPruned, one
// after another in array order.
void vkr_CEngSpace::EnumReach(vkr_CEngSpaceJob* const* Jobs, const vkr_CEngSpaceReach*,
                              std::size_t Count) const {
  for (std::size_t i = 0; i < Count; ++i) {
    // A null slot is skipped, so Jobs may have gaps.
    if (Jobs[i]) EnumPruned(Jobs[i]);
  }
}

vkr_CEngSpaceJob::~vkr_CEngSpaceJob() = default;

vkr_CEngSpaceSink::~vkr_CEngSpaceSink() = default;

vkr_CEngSpaceReader::~vkr_CEngSpaceReader() = default;
