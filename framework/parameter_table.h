// A filter's parameters bound to its fields: each row of the filter's plain facts
// (framework/parameter_facts.h) meets the atomic field that holds it and the filter's
// stale flag, and says what a write does (store as given or clamp, keep a sum with
// another field, raise the stale flag, refuse a value that is not a number). The
// registry of FrameFilterImpl<T> reads and writes the parameters only through these
// rows.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "framework/host_names.h"
#include "framework/parameter_facts.h"

namespace optifix {

// Whether two values stand for the same one to a writer, e.g. the floats a state text
// writes as the same line.
using AlikeValues = bool (*)(float a, float b);

template <class U>
constexpr ValueKind valueKindOf()
{
    if constexpr (std::is_same_v<U, bool>) return ValueKind::Boolean;
    if constexpr (std::is_same_v<U, int32_t>) return ValueKind::Integer;
    return ValueKind::Float;
}

// One row: the parameter of `facts`, of kind U (bool, 32-bit integer or float), held in
// the atomic field `field` of filter T. Fields are atomic because parameter writes come
// from other threads while frames are processed.
template <class T, class U>
struct Parameter {
    static_assert(std::is_same_v<U, bool> || std::is_same_v<U, int32_t> || std::is_same_v<U, float>,
                  "parameters are bool, 32-bit integer or float");

    // `staleFlag` is raised by the rows whose facts say so; `partner` is the field of
    // the row the facts keep a sum with.
    constexpr Parameter(const ParameterFacts& facts, std::atomic<U> T::*field, std::atomic<bool> T::*staleFlag,
                        std::atomic<U> T::*partner)
        : facts(&facts), field(field), staleFlag(facts.marksStale ? staleFlag : nullptr),
          partner(facts.partner == kNoRow ? nullptr : partner)
    {
        // Evaluated while the table is built as a constant: a mismatch fails the build.
        if (facts.kind != valueKindOf<U>()) throw "the field's type is not the row's kind";
        if (facts.marksStale && !staleFlag) throw "a row marks the map stale but the filter has no flag";
        if (facts.partner != kNoRow && !partner) throw "a row keeps a sum with a row of another kind";
    }

    // The facts' default, stored as the field holds it.
    void storeDefault(T& filter) const
    {
        U value;
        if constexpr (std::is_same_v<U, bool>) {
            value = facts->defaultValue != 0.0f;
        } else {
            value = U(facts->defaultValue);
        }
        if constexpr (std::is_floating_point_v<U>) {
            if (facts->storedAsComplement) value = U(1) - value;
        }
        (filter.*field).store(value);
    }

    U read(const T& filter) const
    {
        const U stored = (filter.*field).load();
        if constexpr (std::is_floating_point_v<U>) {
            if (facts->storedAsComplement) return U(1) - stored;
        }
        return stored;
    }

    // `alike`, when given, says which other values the written one stands for (it was
    // read from a state text): see storeReadingsKeepingTheSum.
    int write(T& filter, U value, AlikeValues alike = nullptr) const
    {
        if constexpr (std::is_floating_point_v<U>) {
            if (facts->refusesNaN && std::isnan(value)) return PARAM_BAD_TYPE;
            if (facts->storedAsComplement) value = U(1) - value;
        }
        if constexpr (!std::is_same_v<U, bool>) {
            if (facts->clamped) value = std::max(U(facts->lower), std::min(U(facts->upper), value));
        }
        if constexpr (std::is_same_v<U, float>) {
            if (alike && partner && !facts->storedAsComplement && storeReadingsKeepingTheSum(filter, value, alike)) {
                if (staleFlag) (filter.*staleFlag).store(true);
                return PARAM_OK;
            }
        }
        (filter.*field).store(value);
        if constexpr (!std::is_same_v<U, bool>) {
            if (partner && (filter.*partner).load() + value > maximumSum()) {
                (filter.*partner).store(std::max(U(0), U(maximumSum() - value)));
            }
        }
        if (staleFlag) (filter.*staleFlag).store(true);
        return PARAM_OK;
    }

    // A value read back from a saved text is a rounding of what was saved, and near the
    // limit the two rounded values can add up to more than the saved pair did (which
    // the coupling may have left one unit above the limit). Lowering the partner then
    // changes what it saves as, and a host restoring and saving at every start would
    // see it drift. So when the coupling would change the partner's line, both take
    // the highest of their readings (the values alike to them, from the one as read
    // down) that keep the sum where the coupling itself may leave it. Answers whether
    // it stored them; a pair clear of the limit has no such readings.
    bool storeReadingsKeepingTheSum(T& filter, U value, AlikeValues alike) const
    {
        const U other = (filter.*partner).load();
        if (!(other + value > maximumSum())) return false;
        if (alike(std::max(U(0), U(maximumSum() - value)), other)) return false;
        const U bound = std::nextafter(maximumSum(), U(INFINITY));
        const U lowestValue = lowestReading(value, facts->clamped ? U(facts->lower) : U(0), alike);
        const U lowestOther = lowestReading(other, U(0), alike);
        if (!(lowestOther + lowestValue <= bound)) return false;
        const U keptOther = highestReadingWithin(other, lowestOther, lowestValue, bound);
        (filter.*field).store(highestReadingWithin(value, lowestValue, keptOther, bound));
        (filter.*partner).store(keptOther);
        return true;
    }

    // The lowest value alike to `value`, not below `floor`; the values alike to one form
    // a run of neighbouring floats.
    static U lowestReading(U value, U floor, AlikeValues alike)
    {
        U lowest = value;
        for (U next = std::nextafter(value, U(-INFINITY)); next >= floor && alike(next, value);
             next = std::nextafter(next, U(-INFINITY)))
            lowest = next;
        return lowest;
    }

    // From `value` down to `lowest`, the first whose sum with `other` is within `bound`.
    static U highestReadingWithin(U value, U lowest, U other, U bound)
    {
        while (value > lowest && !(other + value <= bound)) value = std::nextafter(value, U(-INFINITY));
        return value;
    }

    U maximumSum() const { return U(facts->maximumSum); }

    const ParameterFacts* facts;
    std::atomic<U> T::*field;
    std::atomic<bool> T::*staleFlag;
    std::atomic<U> T::*partner;
};

// A row of any kind.
template <class T>
using ParameterRow = std::variant<Parameter<T, bool>, Parameter<T, int32_t>, Parameter<T, float>>;

namespace detail {

// Taken as it comes, so that a filter without one may pass nullptr.
template <class T>
struct StaleFlag {
    using type = std::atomic<bool> T::*;
};

// The field at `index` among `fields` when it holds a U; null otherwise.
template <class U, class T, class... V>
constexpr std::atomic<U> T::*fieldOfKind(int index, std::atomic<V> T::*... fields)
{
    std::atomic<U> T::*found = nullptr;
    int at = 0;
    auto consider = [&](auto field) {
        if constexpr (std::is_same_v<decltype(field), std::atomic<U> T::*>) {
            if (at == index) found = field;
        }
        ++at;
    };
    (consider(fields), ...);
    return found;
}

template <class T, size_t N, class... V, size_t... I>
constexpr std::array<ParameterRow<T>, N> bindRows(const ParameterFacts (&facts)[N], std::atomic<bool> T::*staleFlag,
                                                  std::index_sequence<I...>, std::atomic<V> T::*... fields)
{
    return {{ParameterRow<T>(Parameter<T, V>(facts[I], fields, staleFlag,
                                             fieldOfKind<V>(facts[I].partner, fields...)))...}};
}

}  // namespace detail

// The rows of `facts`, each bound to its field: `fields` in the order of the rows, one
// for each. Build the table as a constant, so that a field of another kind than its
// row, or a missing stale flag, fails the build.
template <class T, size_t N, class... V>
constexpr std::array<ParameterRow<T>, N> bindParameters(const ParameterFacts (&facts)[N],
                                                        typename detail::StaleFlag<T>::type staleFlag,
                                                        std::atomic<V> T::*... fields)
{
    static_assert(sizeof...(V) == N, "one field for every row");
    return detail::bindRows(facts, staleFlag, std::index_sequence_for<V...>{}, fields...);
}

// A filter's rows in registration order, which is also the order of enumeration and of
// the state text. A filter class returns one from its static parameterTable().
template <class T>
struct ParameterTable {
    const ParameterRow<T>* rows;
    size_t size;

    template <size_t N>
    constexpr ParameterTable(const std::array<ParameterRow<T>, N>& table) : rows(table.data()), size(N)
    {
    }
    constexpr const ParameterRow<T>* begin() const { return rows; }
    constexpr const ParameterRow<T>* end() const { return rows + size; }
};

}  // namespace optifix
