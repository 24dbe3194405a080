#include "plugin/filter_factory.h"

#include <cstring>
#include <iterator>

#include "filters/distortion/perspective_distortion.h"
#include "filters/vignetting/vignetting.h"
#include "framework/boundary.h"

namespace optifix {

void* CFilterFactory::deletingDestructor(unsigned) noexcept
{
    return this;
}

bool CFilterFactory::getFilterInfo(unsigned index, FilterInfo* info)
{
    return answerSlot(
        [&] {
            if (!info || !ensureRegistered() || index >= filters.size()) return false;
            auto entry = filters.begin();
            std::advance(entry, index);
            entry->second->getFilterInfo(info);
            return true;
        },
        false);
}

IFrameFilter* CFilterFactory::createFilter(const WCHAR* name)
{
    return answerSlot(
        [&]() -> IFrameFilter* {
            if (!name || !ensureRegistered()) return nullptr;
            auto entry = filters.find(WideString(name));
            return entry == filters.end() ? nullptr : entry->second->createFilter();
        },
        nullptr);
}

int32_t CFilterFactory::getInterfaceVersion() noexcept
{
    return 1;
}

bool CFilterFactory::ensureRegistered() noexcept
{
    if (registered_.load(std::memory_order_acquire)) return true;
    try {
        std::lock_guard<std::mutex> guard(registering_);
        if (!registered_.load(std::memory_order_relaxed)) {
            try {
                fill_(*this);
            } catch (...) {
                filters.clear();
                throw;
            }
            registered_.store(true, std::memory_order_release);
        }
        return true;
    } catch (...) {
        return false;
    }
}

void registerFilters(CFilterFactory& factory)
{
    factory.registerFilter<Vignetting, &kVignettingParameters>();
    factory.registerFilter<PerspectiveDistortion, &kDistortionParameters>();
}

IFilterFactory* filterFactory() noexcept
{
    // Building the factory cannot fail; filling its registry can, and is retried.
    static CFilterFactory factory(registerFilters);
    factory.ensureRegistered();
    return &factory;
}

}  // namespace optifix
