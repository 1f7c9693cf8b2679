#include "velkor/eng_interf/space.h"

vkr_CEngSpaceEntry::vkr_CEngSpaceEntry() = default;
vkr_CEngSpaceEntry::~vkr_CEngSpaceEntry() = default;

vkr_CEngSpace::vkr_CEngSpace() = default;
vkr_CEngSpace::~vkr_CEngSpace() = default;

vkr_CEngSpaceJob::~vkr_CEngSpaceJob() = default;

vkr_CEngSpaceSink::~vkr_CEngSpaceSink() = default;
