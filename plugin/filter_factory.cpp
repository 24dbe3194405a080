/*
 * Answers the host's requests for filters by catalogue index or display name, from a registry
 * filled on first need. Both lookups pass through ensureRegistered, which runs the fill callback
 * under a lock, and then search the name-sorted map before the appended list. They read without
 * the lock, so entries must not change once registered_ is set.
 */
#include "plugin/filter_factory.h"

#include <cstring>
#include <iterator>

#include "filters/distortion/perspective_distortion.h"
#include "filters/profile/lens_profile.h"
#include "filters/profile/profile_parameters.h"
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
            if (!info || !ensureRegistered()) return false;
            FilterItemBase* item = itemAt(index);
            if (!item) return false;
            item->getFilterInfo(info);
            return true;
        },
        false);
}

IFrameFilter* CFilterFactory::createFilter(const WCHAR* name)
{
    return answerSlot(
        [&]() -> IFrameFilter* {
            if (!name || !ensureRegistered()) return nullptr;
            FilterItemBase* item = itemNamed(WideString(name));
            return item ? item->createFilter() : nullptr;
        },
        nullptr);
}

CFilterFactory::FilterItemBase* CFilterFactory::itemAt(unsigned index) const
{
    if (index < filters.size()) {
        auto entry = filters.begin();
        std::advance(entry, index);
        return entry->second.get();
    }
    // Places continue from the map into the appended list: with two map entries and one appended,
    // index 2 gives later 0, the appended filter, and index 3 gives later 1, out of range, so
    // null.
    const size_t later = index - filters.size();
    return later < appended.size() ? appended[later].second.get() : nullptr;
}

CFilterFactory::FilterItemBase* CFilterFactory::itemNamed(const WideString& name) const
{
    auto entry = filters.find(name);
    if (entry != filters.end()) return entry->second.get();
    for (const auto& item : appended) {
        if (item.first == name) return item.second.get();
    }
    return nullptr;
}

int32_t CFilterFactory::getInterfaceVersion() noexcept
{
    return 1;
}

bool CFilterFactory::ensureRegistered() noexcept
{
    // Pairs with the release store below: a thread that reads true also sees the filled
    // containers.
    if (registered_.load(std::memory_order_acquire)) return true;
    try {
        std::lock_guard<std::mutex> guard(registering_);
        // Another thread may have filled the registry while this one waited for the lock.
        if (!registered_.load(std::memory_order_relaxed)) {
            try {
                fill_(*this);
            } catch (...) {
                // A retry must start empty, or appendFilter could list a filter twice.
                filters.clear();
                appended.clear();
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
    factory.appendFilter<LensProfile, &kProfileParameters>();
}

IFilterFactory* filterFactory() noexcept
{
    // Building the factory cannot fail; filling its registry can, and is retried.
    static CFilterFactory factory(registerFilters);
    // A failure is not reported here; the lookups call ensureRegistered again.
    factory.ensureRegistered();
    return &factory;
}

}  // namespace optifix
