// The filter object's framework part: reference count, interface query, FilterInfo and
// module path, object lock, and the registry of named, typed parameters behind
// IParameterCtrl. A filter class T derives from FrameFilterImpl<T> and supplies
// processFrame, listInputTypes and a static staticFilterInfo().
#pragma once

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/host_names.h"
#include "framework/parameter_values.h"
#include "framework/smart_ptr.h"
#include "framework/state_text.h"
#include "framework/text.h"

namespace optifix {

template <class T>
class FrameFilterImpl_param_ : public IFrameFilter {
public:
    // One registered typed parameter. Destroyed by its owning smart_ptr, which knows the
    // concrete type, so no virtual destructor is needed.
    struct param_info_base {
        ParameterInfo info;
        virtual VARTYPE varType() const = 0;
        virtual int get(T& filter, VARIANT* value) = 0;
        // `value` is the parameter's own copy; it is cleared before returning.
        virtual int set(T& filter, VARIANT value) = 0;
    };

    template <class U>
    struct param_info final : param_info_base {
        using Getter = int (T::*)(U* out);
        using Setter = int (T::*)(U value);

        param_info(Getter g, Setter s) : getter(g), setter(s) {}

        VARTYPE varType() const override { return ParameterKind<U>::varType; }

        int get(T& filter, VARIANT* value) override
        {
            // The caller's VARIANT selects nothing but must hold something convertible.
            if (!isConvertible(*value, varType())) return PARAM_BAD_TYPE;
            U current{};
            const int result = (filter.*getter)(&current);
            if (result != 0) return result;
            storeParameterValue(value, current);
            return PARAM_OK;
        }

        int set(T& filter, VARIANT value) override
        {
            VariantGuard guard(value);
            if (!isConvertible(value, varType())) return PARAM_BAD_TYPE;
            return (filter.*setter)(parameterValueFrom<U>(value));
        }

        Getter getter;
        Setter setter;
    };

    // A byte-block parameter. The filters of this plug-in register none.
    struct data_param_info {
        int (T::*getDataSize)(size_t* size);
        int (T::*getData)(BYTE* buffer, size_t* size);
        int (T::*setData)(const BYTE* data, size_t size);
        ParameterInfo info;
    };

    // ---- IUnknown ------------------------------------------------------------------

    HRESULT VCAP_STDCALL QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        if (std::memcmp(&iid, &IID_IParameterCtrl, sizeof(GUID)) == 0) {
            // No reference: IParameterCtrl has no Release and dies with the object.
            *object = static_cast<IParameterCtrl*>(this);
            return S_OK;
        }
        if (std::memcmp(&iid, &IID_IUnknown, sizeof(GUID)) == 0) {
            *object = static_cast<IFrameFilter*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    ULONG VCAP_STDCALL AddRef() override { return refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

    ULONG VCAP_STDCALL Release() override
    {
        const ULONG count = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0) deletingDestructor(1);
        return count;
    }

    // The host's destructor slot (in both tables): destroys the whole T; bit 0 of
    // `flags` frees the storage, which FilterItem<T> obtained with operator new.
    void* VCAP_THISCALL deletingDestructor(unsigned flags) override
    {
        T* self = static_cast<T*>(this);
        self->~T();
        if (flags & 1) ::operator delete(static_cast<void*>(self));
        return self;
    }

    // ---- FilterInfo and module path --------------------------------------------------

    void VCAP_THISCALL getFilterInfo(FilterInfo* info) override
    {
        if (!info) return;
        *info = T::staticFilterInfo();
        if (!modulePath.empty()) {
            // Paths of 260 units or more are cut to 259 and terminated.
            const size_t units = std::min(modulePath.size(), MODULE_PATH_LENGTH - 1);
            std::copy(modulePath.data(), modulePath.data() + units, info->modulePath);
            info->modulePath[units] = 0;
        }
    }

    void VCAP_THISCALL setModulePath(const WCHAR* path) override { modulePath = path ? path : WIDE(""); }

    // ---- IParameterCtrl --------------------------------------------------------------

    int VCAP_THISCALL getParameterValue(const WCHAR* name, VARIANT* value) override
    {
        if (!name || !value) return PARAM_NULL_POINTER;
        auto entry = param_map.find(name);
        if (entry == param_map.end()) return PARAM_NOT_FOUND;
        return entry->second->get(self(), value);
    }

    void VCAP_THISCALL lock() override { EnterCriticalSection(&objectLock); }
    void VCAP_THISCALL unlock() override { LeaveCriticalSection(&objectLock); }

    bool VCAP_THISCALL getParameterInfo(uint32_t index, ParameterInfo* info) override
    {
        if (!info) return false;
        if (index < param_list.size()) {
            *info = param_list[index]->info;
            return true;
        }
        size_t k = index - param_list.size();
        if (k >= data_param_map.size()) return false;
        auto entry = data_param_map.begin();
        std::advance(entry, k);
        *info = entry->second->info;
        return true;
    }

    int VCAP_THISCALL setParameterValue(const WCHAR* name, const VARIANT* value) override
    {
        if (!name || !value) return PARAM_NULL_POINTER;
        auto entry = param_map.find(name);
        if (entry == param_map.end()) return PARAM_NOT_FOUND;
        // The caller's VARIANT is never changed: the parameter works on its own copy.
        VARIANT copy;
        VariantInit(&copy);
        checkComResult(VariantCopy(&copy, value));
        return entry->second->set(self(), copy);
    }

    int VCAP_THISCALL setParameterData(const WCHAR* name, const BYTE* data, size_t size) override
    {
        if (!name) return PARAM_NULL_POINTER;
        auto entry = data_param_map.find(name);
        if (entry == data_param_map.end()) return PARAM_NOT_FOUND;
        return (self().*(entry->second->setData))(data, size);
    }

    int VCAP_THISCALL getParameterDataSize(const WCHAR* name, size_t* size) override
    {
        if (!name) return PARAM_NULL_POINTER;
        auto entry = data_param_map.find(name);
        if (entry == data_param_map.end()) return PARAM_NOT_FOUND;
        return (self().*(entry->second->getDataSize))(size);
    }

    int VCAP_THISCALL getParameterData(const WCHAR* name, BYTE* buffer, size_t* size) override
    {
        if (!name) return PARAM_NULL_POINTER;
        auto entry = data_param_map.find(name);
        if (entry == data_param_map.end()) return PARAM_NOT_FOUND;
        return (self().*(entry->second->getData))(buffer, size);
    }

    int VCAP_THISCALL saveState(WCHAR** text) override { return saveStateText(*this, text); }
    int VCAP_THISCALL loadState(const WCHAR* text) override { return loadStateText(*this, text); }

protected:
    FrameFilterImpl_param_() { InitializeCriticalSection(&objectLock); }
    ~FrameFilterImpl_param_() { DeleteCriticalSection(&objectLock); }
    FrameFilterImpl_param_(const FrameFilterImpl_param_&) = delete;
    FrameFilterImpl_param_& operator=(const FrameFilterImpl_param_&) = delete;

    // Registration, from the filter's constructor only. A later registration under an
    // existing name replaces the lookup entry; both stay in the enumeration.
    template <class U>
    void addParameter(const WideString& name, int (T::*getter)(U*), int (T::*setter)(U))
    {
        static_assert(std::is_same_v<U, bool> || std::is_same_v<U, int32_t> || std::is_same_v<U, float>,
                      "parameters are bool, 32-bit integer or float");
        smart_ptr<param_info_base> parameter(new param_info<U>(getter, setter));
        parameter->info = makeParameterInfo(name, ParameterKind<U>::type);
        param_map[name] = parameter;
        param_list.push_back(parameter);
    }

    template <class U>
    void addParameter(const std::string& utf8Name, int (T::*getter)(U*), int (T::*setter)(U))
    {
        addParameter(utf8ToWide(utf8Name), getter, setter);
    }

private:
    T& self() { return static_cast<T&>(*this); }

    CRITICAL_SECTION objectLock;
    std::map<WideString, smart_ptr<param_info_base>> param_map;
    std::vector<smart_ptr<param_info_base>> param_list;
    std::map<WideString, smart_ptr<data_param_info>> data_param_map;
    std::atomic<ULONG> refCount{1};
    WideString modulePath;
};

template <class T>
class FrameFilterImpl : public FrameFilterImpl_param_<T> {
public:
    // The output type is always exactly the input type.
    bool VCAP_THISCALL listOutputTypes(const FrameTypeDesc& in, FrameTypeList& types) override
    {
        types.push_back(in);
        return true;
    }
};

}  // namespace optifix
