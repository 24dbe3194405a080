// The host session's calls the dialog tests stand on, against the Linux file, which has
// no dialogs: hasDialog and showDialog answer false, and values by name come back in
// their parameter's own type or not at all.
#include <gtest/gtest.h>

#include "host/host_session.h"

using namespace optifix::host;

namespace {

const Plugin& plugin()
{
    static const Plugin loaded(OPTIFIX_PLUGIN_FILE);
    return loaded;
}

TEST(DialogSession, LinuxFiltersOfferNoDialog)
{
    for (FilterKind kind : {FilterKind::Distortion, FilterKind::Vignetting}) {
        SCOPED_TRACE(filterId(kind));
        Filter filter = plugin().create(kind);
        const WideString before = filter.saveState();
        EXPECT_FALSE(filter.hasDialog());
        EXPECT_FALSE(filter.showDialog(nullptr));
        EXPECT_EQ(filter.saveState(), before);
        // A released filter has no table left to call.
        EXPECT_EQ(filter.release(), 0u);
        EXPECT_FALSE(filter.hasDialog());
        EXPECT_FALSE(filter.showDialog(nullptr));
    }
}

TEST(DialogSession, ValuesByNameInTheirOwnType)
{
    Filter filter = plugin().create(FilterKind::Distortion);
    filter.set(WIDE("Strength"), *Variant(int32_t(-20)));
    filter.set(WIDE("YOffset"), *Variant(0.25f));
    filter.set(WIDE("Enable"), *Variant(false));
    EXPECT_EQ(filter.get(WIDE("Strength")).number(), -20);
    EXPECT_EQ(filter.get(WIDE("YOffset")).real(), 0.25f);
    EXPECT_FALSE(filter.get(WIDE("Enable")).flag());
    // A number of another type is an error, not a reinterpreted payload.
    EXPECT_THROW(filter.get(WIDE("Strength")).real(), SessionError);
    EXPECT_THROW(filter.get(WIDE("YOffset")).number(), SessionError);
    EXPECT_THROW(filter.get(WIDE("Enable")).real(), SessionError);
    // A name the filter does not have.
    for (const WideString& name : {WideString(WIDE("Lens")), WideString()}) {
        try {
            filter.set(name, *Variant(1.0f));
            ADD_FAILURE() << "set a parameter the filter does not have";
        } catch (const SessionError& error) {
            EXPECT_EQ(error.code(), HOST_PARAM_NOT_FOUND);
        }
        EXPECT_THROW(filter.get(name), SessionError);
    }
    EXPECT_EQ(filter.get(WIDE("Strength")).number(), -20);
}

}  // namespace
