// The plug-in's one filter factory: its catalogue of filter classes keyed by localised
// display name.
#pragma once

#include <cstring>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "framework/host_names.h"
#include "framework/parameter_facts.h"
#include "plugin/settings_dialogs.h"

namespace optifix {

class CFilterFactory : public IFilterFactory {
public:
    struct FilterItemBase {
        virtual ~FilterItemBase() = default;
        virtual IFrameFilter* createFilter() = 0;
        virtual void getFilterInfo(FilterInfo* info) = 0;
    };

    // Filter class T with the parameter rows its dialog shows; none without rows.
    template <class T, const FilterParameters* Rows = nullptr>
    struct FilterItem final : FilterItemBase {
        // A new object whose one reference belongs to the caller, its settings dialog
        // connected. A constructor that throws has its storage freed first.
        IFrameFilter* createFilter() override
        {
            void* storage = ::operator new(sizeof(T));
            std::memset(storage, 0, sizeof(T));
            T* filter;
            try {
                filter = new (storage) T();
            } catch (...) {
                ::operator delete(storage);
                throw;
            }
            DialogConnection<T, Rows>::connect(*filter);
            return static_cast<IFrameFilter*>(filter);
        }
        void getFilterInfo(FilterInfo* info) override { *info = T::staticFilterInfo(); }
    };

    // `fill` registers the filters; it runs on the first call of any slot (or of
    // ensureRegistered), and again on the next call if it threw.
    explicit CFilterFactory(void (*fill)(CFilterFactory&)) noexcept : fill_(fill) {}

    // The factory is a static object: a host's call of the destructor slot must not
    // free it, so the slot does nothing.
    void* VCAP_THISCALL deletingDestructor(unsigned flags) noexcept override;
    bool VCAP_THISCALL getFilterInfo(unsigned index, FilterInfo* info) override;
    IFrameFilter* VCAP_THISCALL createFilter(const WCHAR* name) override;
    int32_t VCAP_THISCALL getInterfaceVersion() noexcept override;

    // Whether the registry is filled, filling it if not. A registration that throws
    // leaves it empty and answers false; concurrent first callers wait for one filler.
    bool ensureRegistered() noexcept;

    // Registers T, whose dialog shows `Rows`, under its display name in the calling
    // thread's language; an entry of the same name is replaced.
    template <class T, const FilterParameters* Rows>
    void registerFilter()
    {
        const FilterInfo info = T::staticFilterInfo();
        filters[WideString(info.name)] = std::make_unique<FilterItem<T, Rows>>();
    }

    // Registers T after every filter of registerFilter, whatever its name sorts as, so
    // that the filters hosts already list keep their places.
    template <class T, const FilterParameters* Rows>
    void appendFilter()
    {
        const FilterInfo info = T::staticFilterInfo();
        appended.emplace_back(WideString(info.name), std::make_unique<FilterItem<T, Rows>>());
    }

    size_t size() const { return filters.size() + appended.size(); }

private:
    void (*fill_)(CFilterFactory&);
    std::mutex registering_;
    std::atomic<bool> registered_{false};
    std::map<WideString, std::unique_ptr<FilterItemBase>> filters;
    std::vector<std::pair<WideString, std::unique_ptr<FilterItemBase>>> appended;  // in registration order
    // The filter of catalogue place `index`, or of display name `name`; null if none.
    FilterItemBase* itemAt(unsigned index) const;
    FilterItemBase* itemNamed(const WideString& name) const;
};

// The plug-in's catalogue: Vignetting and PerspectiveDistortion, by name, then LensProfile.
void registerFilters(CFilterFactory& factory);

// The plug-in's factory: the same object on every call, never null. Its registry is
// filled by the first call, and by the next one if that was interrupted (no memory).
IFilterFactory* filterFactory() noexcept;

}  // namespace optifix
