// The filter object: FrameFilterImpl<T> implements every slot of both tables the host
// calls (reference count, interface query, type negotiation, FilterInfo and module path,
// the object lock, and the parameter registry behind IParameterCtrl). A filter class T
// derives from it and supplies:
//   static FilterInfo staticFilterInfo();
//   static ParameterTable<T> parameterTable();          // its parameters, one row each
//   static void inputTypes(FrameTypeList& types);       // appends the accepted types
//   bool filterFrame(FrameBuffer& src, FrameBuffer& dst);  // one frame; false: not done
// and calls storeParameterDefaults() in its constructor. Whoever creates the object may
// connect a settings dialog to it (connectSettingsDialog); without one it offers none.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "framework/boundary.h"
#include "framework/filter_info.h"
#include "framework/host_names.h"
#include "framework/negotiation.h"
#include "framework/parameter_table.h"
#include "framework/parameter_values.h"
#include "framework/state_text.h"
#include "framework/text.h"
#include "framework/worker_pool.h"

namespace optifix {

template <class T>
class FrameFilterImpl : public IFrameFilter {
public:
    // ---- IUnknown ------------------------------------------------------------------

    // Every slot goes through the boundary guard (framework/boundary.h): nothing thrown
    // leaves it, and a failed call leaves the object usable. AddRef, Release and the
    // destructor slot cannot throw.

    HRESULT VCAP_STDCALL QueryInterface(REFIID iid, void** object) final
    {
        return hresultSlot([&] { return queryInterface(iid, object); });
    }

    ULONG VCAP_STDCALL AddRef() noexcept final { return addReference(); }

    ULONG VCAP_STDCALL Release() noexcept final
    {
        const ULONG count = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0) destroy(1);
        return count;
    }

    // ---- The host-facing operations ------------------------------------------------

    // A frame that fails (memory for a new frame size) leaves the destination as it was;
    // the next frame of the old size still works, one of the new size tries again.
    HRESULT VCAP_THISCALL Process(FrameBuffer& src, FrameBuffer& dst) final
    {
        return hresultSlot([&] { return self().filterFrame(src, dst) ? S_OK : S_FALSE; });
    }

    HRESULT VCAP_THISCALL EnumOutputTypes(const FrameTypeDesc& in, FrameTypeDesc** types, int32_t* count) final
    {
        return hresultSlot([&] {
            if (!types || !count) return E_POINTER;
            return handOutOutputTypes(outputTypesFor(in), types, count);
        });
    }

    HRESULT VCAP_THISCALL CheckInputType(const FrameTypeDesc& type) final
    {
        return hresultSlot([&] { return acceptsInput(type) ? S_OK : E_FAIL; });
    }

    HRESULT VCAP_THISCALL EnumInputTypes(FrameTypeDesc** types, int32_t* count) final
    {
        return hresultSlot([&] {
            if (!types || !count) return E_POINTER;
            return handOutInputTypes(inputTypeList(), types, count);
        });
    }

    HRESULT VCAP_THISCALL CheckOutputType(const FrameTypeDesc& in, const FrameTypeDesc& out) final
    {
        return hresultSlot([&] { return listOffers(outputTypesFor(in), out) ? S_OK : S_FALSE; });
    }

    // The framework keeps no stream state.
    HRESULT VCAP_THISCALL StartStream(void*, void*) noexcept final { return S_OK; }
    HRESULT VCAP_THISCALL StopStream() noexcept final { return S_OK; }

    HRESULT VCAP_THISCALL QueryCapability(CapabilityRecord* record) noexcept final { return answerCapability(record); }

    // The host's destructor slot (in both tables): destroys the whole T; bit 0 of
    // `flags` frees the storage, which FilterItem<T> obtained with operator new.
    void* VCAP_THISCALL deletingDestructor(unsigned flags) noexcept final { return destroy(flags); }

    // ---- The overridable operations behind them (slots 12 to 18) --------------------

    bool VCAP_THISCALL processFrame(FrameBuffer& src, FrameBuffer& dst) final
    {
        return answerSlot([&] { return self().filterFrame(src, dst); }, false);
    }

    // On failure `types` is left as it was.
    void VCAP_THISCALL listInputTypes(FrameTypeList& types) final
    {
        voidSlot([&] {
            const FrameTypeList listed = inputTypeList();
            types.reserve(types.size() + listed.size());
            types.insert(types.end(), listed.begin(), listed.end());
        });
    }

    bool VCAP_THISCALL acceptsInputType(const FrameTypeDesc& type) final
    {
        return answerSlot([&] { return acceptsInput(type); }, false);
    }

    // The output type is always exactly the input type.
    bool VCAP_THISCALL listOutputTypes(const FrameTypeDesc& in, FrameTypeList& types) final
    {
        return answerSlot(
            [&] {
                types.push_back(in);
                return true;
            },
            false);
    }

    bool VCAP_THISCALL acceptsOutputType(const FrameTypeDesc& in, const FrameTypeDesc& out) final
    {
        return answerSlot([&] { return listOffers(outputTypesFor(in), out); }, false);
    }

    void VCAP_THISCALL onStreamStart(void*, void*) noexcept final {}
    void VCAP_THISCALL onStreamStop() noexcept final {}

    // ---- FilterInfo and module path --------------------------------------------------

    // On failure (no memory for the name) `*info` is left as it was.
    void VCAP_THISCALL getFilterInfo(FilterInfo* info) final
    {
        voidSlot([&] {
            if (!info) return;
            FilterInfo filled = T::staticFilterInfo();
            // Paths of 260 units or more are cut to 259.
            if (!modulePath.empty()) copyToField(filled.modulePath, modulePath);
            *info = filled;
        });
    }

    // On failure the previous path stays.
    void VCAP_THISCALL setModulePath(const WCHAR* path) final
    {
        voidSlot([&] { modulePath = path ? path : WIDE(""); });
    }

    // ---- IParameterCtrl --------------------------------------------------------------

    int VCAP_THISCALL getParameterValue(const WCHAR* name, VARIANT* value) final
    {
        return parameterSlot([&] { return readParameter(name, value); });
    }
    void VCAP_THISCALL lock() noexcept final { EnterCriticalSection(&objectLock); }
    void VCAP_THISCALL unlock() noexcept final { LeaveCriticalSection(&objectLock); }
    bool VCAP_THISCALL hasDialog() noexcept final { return settingsDialog_ != nullptr; }
    bool VCAP_THISCALL showDialog(HWND parent) final
    {
        return answerSlot([&] { return settingsDialog_ && settingsDialog_(self(), parent); }, false);
    }

    bool VCAP_THISCALL getParameterInfo(uint32_t index, ParameterInfo* info) noexcept final
    {
        return parameterInfo(index, info);
    }

    int VCAP_THISCALL setParameterValue(const WCHAR* name, const VARIANT* value) final
    {
        return parameterSlot([&] { return writeParameter(name, value); });
    }

    int VCAP_THISCALL setParameterData(const WCHAR* name, const BYTE* data, size_t size) final
    {
        return parameterSlot([&] { return writeData(name, data, size); });
    }

    int VCAP_THISCALL getParameterDataSize(const WCHAR* name, size_t* size) final
    {
        return parameterSlot([&] { return dataSize(name, size); });
    }

    int VCAP_THISCALL getParameterData(const WCHAR* name, BYTE* buffer, size_t* size) final
    {
        return parameterSlot([&] { return readData(name, buffer, size); });
    }

    // A failure inside (memory, a VARIANT that cannot be handled) answers for the whole
    // text: *text is null, nothing half-saved is handed out, and the lock is released.
    int VCAP_THISCALL saveState(WCHAR** text) final
    {
        return guardedSlot(
            [&] {
                Registry registry(*this);
                return saveStateText(registry, text);
            },
            [text](Failure failure) {
                if (text) *text = nullptr;
                return parameterResultFor(failure);
            });
    }

    // A failure stops the load; the records before it stay applied.
    int VCAP_THISCALL loadState(const WCHAR* text) final
    {
        return parameterSlot([&] {
            Registry registry(*this);
            return loadStateText(registry, text);
        });
    }

    // ---- For the filter class and its settings dialog --------------------------------

    // The name row `row` of the parameter table was registered under (the full name,
    // which the descriptor may cut).
    const WideString& parameterName(size_t row) const { return param_list[row].name; }

    // Shows the object's settings dialog over `parent`: true when it ran and closed.
    using SettingsDialog = bool (*)(T& filter, HWND parent);
    // Set before the object is handed out: hasDialog answers whether there is one.
    void connectSettingsDialog(SettingsDialog show) noexcept { settingsDialog_ = show; }

protected:
    // Registers the rows of T's table, in order. A row under a name registered before
    // replaces the lookup entry; both stay in the enumeration.
    FrameFilterImpl()
    {
        for (const ParameterRow<T>& row : T::parameterTable()) {
            std::visit([&](const auto& typed) { registerParameter(typed); }, row);
        }
        InitializeCriticalSection(&objectLock);
    }
    ~FrameFilterImpl() { DeleteCriticalSection(&objectLock); }

    // Every parameter to its default; for T's constructor, once its fields exist.
    void storeParameterDefaults()
    {
        for (const ParameterRow<T>& row : T::parameterTable()) {
            std::visit([this](const auto& typed) { typed.storeDefault(self()); }, row);
        }
    }
    FrameFilterImpl(const FrameFilterImpl&) = delete;
    FrameFilterImpl& operator=(const FrameFilterImpl&) = delete;

private:
    // One registered parameter: its descriptor, its full name and its row.
    struct param_info {
        ParameterInfo info;
        WideString name;
        ParameterRow<T> row;
    };

    // The registry as the state text works through it.
    class Registry final : public ParameterAccess {
    public:
        explicit Registry(FrameFilterImpl& filter) : filter_(filter) {}
        bool parameterInfo(uint32_t index, ParameterInfo* info) override { return filter_.parameterInfo(index, info); }
        int readParameter(const WCHAR* name, VARIANT* value) override { return filter_.readParameter(name, value); }
        int writeParameter(const WCHAR* name, const VARIANT* value) override
        {
            return filter_.writeParameter(name, value);
        }
        int dataSize(const WCHAR* name, size_t* size) override { return filter_.dataSize(name, size); }
        int readData(const WCHAR* name, BYTE* buffer, size_t* size) override
        {
            return filter_.readData(name, buffer, size);
        }
        int writeData(const WCHAR* name, const BYTE* data, size_t size) override
        {
            return filter_.writeData(name, data, size);
        }
        int writeFloatRecord(const WCHAR* name, float value) override
        {
            return filter_.writeFloatRecord(name, value);
        }
        void lock() override { EnterCriticalSection(&filter_.objectLock); }
        void unlock() override { LeaveCriticalSection(&filter_.objectLock); }

    private:
        FrameFilterImpl& filter_;
    };

    T& self() { return static_cast<T&>(*this); }

    HRESULT queryInterface(REFIID iid, void** object)
    {
        if (!object) return E_POINTER;
        if (std::memcmp(&iid, &IID_IParameterCtrl, sizeof(GUID)) == 0) {
            // No reference: IParameterCtrl has no Release and dies with the object.
            *object = static_cast<IParameterCtrl*>(this);
            return S_OK;
        }
        if (std::memcmp(&iid, &IID_IUnknown, sizeof(GUID)) == 0) {
            *object = static_cast<IFrameFilter*>(this);
            addReference();
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    ULONG addReference() noexcept { return refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

    void* destroy(unsigned flags) noexcept
    {
        T* object = static_cast<T*>(this);
        object->~T();
        if (flags & 1) ::operator delete(static_cast<void*>(object));
        return object;
    }

    static FrameTypeList inputTypeList()
    {
        FrameTypeList types;
        T::inputTypes(types);
        return types;
    }

    static FrameTypeList outputTypesFor(const FrameTypeDesc& in) { return FrameTypeList{in}; }

    static bool acceptsInput(const FrameTypeDesc& type) { return listAccepts(inputTypeList(), type); }

    template <class U>
    void registerParameter(const Parameter<T, U>& row)
    {
        const WideString fixed = utf8ToWide(row.facts->name);
        WideString name = row.facts->stringId ? loadResourceString(row.facts->stringId, fixed.c_str()) : fixed;
        const ParameterInfo info = makeParameterInfo(name, ParameterKind<U>::type);
        param_list.push_back(param_info{info, name, row});
        param_map[std::move(name)] = param_list.size() - 1;
    }

    const param_info* find(const WCHAR* name) const
    {
        auto entry = param_map.find(name);
        return entry == param_map.end() ? nullptr : &param_list[entry->second];
    }

    bool parameterInfo(uint32_t index, ParameterInfo* info) const noexcept
    {
        if (!info || index >= param_list.size()) return false;
        *info = param_list[index].info;
        return true;
    }

    int readParameter(const WCHAR* name, VARIANT* value)
    {
        if (!name || !value) return PARAM_NULL_POINTER;
        const param_info* parameter = find(name);
        if (!parameter) return PARAM_NOT_FOUND;
        return std::visit(
            [&](const auto& row) {
                using U = decltype(row.read(self()));
                // The caller's VARIANT selects nothing but must hold something convertible.
                if (!isConvertible(*value, ParameterKind<U>::varType)) return int(PARAM_BAD_TYPE);
                storeParameterValue(value, row.read(self()));
                return int(PARAM_OK);
            },
            parameter->row);
    }

    int writeParameter(const WCHAR* name, const VARIANT* value)
    {
        if (!name || !value) return PARAM_NULL_POINTER;
        const param_info* parameter = find(name);
        if (!parameter) return PARAM_NOT_FOUND;
        // The caller's VARIANT is never changed: the write works on its own copy.
        VARIANT copy;
        VariantInit(&copy);
        checkComResult(VariantCopy(&copy, value));
        VariantGuard guard(copy);
        return std::visit(
            [&](const auto& row) {
                using U = decltype(row.read(self()));
                if (!isConvertible(copy, ParameterKind<U>::varType)) return int(PARAM_BAD_TYPE);
                return row.write(self(), parameterValueFrom<U>(copy));
            },
            parameter->row);
    }

    // A float row takes the record's value knowing the other floats it stands for; a
    // record under another kind's name converts as a VT_R4 write does.
    int writeFloatRecord(const WCHAR* name, float value)
    {
        const param_info* parameter = find(name);
        if (!parameter) return PARAM_NOT_FOUND;
        if (const auto* row = std::get_if<Parameter<T, float>>(&parameter->row)) {
            return row->write(self(), value, sameFloatLine);
        }
        Registry registry(*this);
        return registry.ParameterAccess::writeFloatRecord(name, value);
    }

    // The byte-block slots: the filters of this plug-in register no byte-block
    // parameter, so every name is unknown.
    static int writeData(const WCHAR* name, const BYTE*, size_t) { return name ? PARAM_NOT_FOUND : PARAM_NULL_POINTER; }
    static int dataSize(const WCHAR* name, size_t*) { return name ? PARAM_NOT_FOUND : PARAM_NULL_POINTER; }
    static int readData(const WCHAR* name, BYTE*, size_t*) { return name ? PARAM_NOT_FOUND : PARAM_NULL_POINTER; }

    CRITICAL_SECTION objectLock;
    // param_list owns the parameters in registration order; param_map finds the latest
    // registration of a name.
    std::map<WideString, size_t> param_map;
    std::vector<param_info> param_list;
    std::atomic<ULONG> refCount{1};
    WideString modulePath;
    SettingsDialog settingsDialog_ = nullptr;
    // Keeps the worker pool's threads while the object lives; the last object's
    // destruction ends them.
    WorkerPoolUser poolUser;
};

}  // namespace optifix
