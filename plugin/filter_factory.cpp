#include "plugin/filter_factory.h"

#include <cstring>
#include <iterator>

#include "filters/distortion/perspective_distortion.h"
#include "filters/vignetting/vignetting.h"

namespace optifix {

void* CFilterFactory::deletingDestructor(unsigned)
{
    return this;
}

bool CFilterFactory::getFilterInfo(unsigned index, FilterInfo* info)
{
    if (!info || index >= filters.size()) return false;
    auto entry = filters.begin();
    std::advance(entry, index);
    entry->second->getFilterInfo(info);
    return true;
}

IFrameFilter* CFilterFactory::createFilter(const WCHAR* name)
{
    if (!name) return nullptr;
    auto entry = filters.find(WideString(name));
    return entry == filters.end() ? nullptr : entry->second->createFilter();
}

int32_t CFilterFactory::getInterfaceVersion()
{
    return 1;
}

void registerFilters(CFilterFactory& factory)
{
    factory.registerFilter<Vignetting>();
    factory.registerFilter<PerspectiveDistortion>();
}

namespace {

// Registration inside the one-time initialisation: concurrent first callers wait for
// it, and if it throws the next call starts again from an empty registry.
CFilterFactory makeFactory()
{
    CFilterFactory factory;
    registerFilters(factory);
    return factory;
}

}  // namespace

IFilterFactory* filterFactory()
{
    static CFilterFactory factory = makeFactory();
    return &factory;
}

}  // namespace optifix
