// The names a host sees in the plug-in file, in the language of the process: under
// Wine that is the one of LC_ALL, chosen once per process, so CTest runs this once per
// locale and says which table it expects (OPTIFIX_EXPECTED_LANGUAGE; English, the
// language of cmake/wine-run.sh's default locale, when unset).
#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/host_names.h"
#include "support/localised_names.h"
#include "support/variants.h"

namespace {

TEST(PluginNames, WhatAHostSeesInTheProcessLanguage)
{
    const char* code = std::getenv("OPTIFIX_EXPECTED_LANGUAGE");
    const LocalisedNames* expected = localisedNamesOf(code ? code : "en");
    ASSERT_NE(expected, nullptr) << "no string table of language " << code;

    const HMODULE module = LoadLibraryA(OPTIFIX_PLUGIN_FILE);
    ASSERT_NE(module, nullptr) << "cannot load " << OPTIFIX_PLUGIN_FILE;
    // Through void (*)(): the one function-pointer type every other converts from quietly.
    auto getFilterFactory = reinterpret_cast<Vcap::IFilterFactory* (*)()>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "getFilterFactory")));
    ASSERT_NE(getFilterFactory, nullptr);
    Vcap::IFilterFactory* factory = getFilterFactory();

    Vcap::FilterInfo info;
    for (unsigned index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(factory->getFilterInfo(index, &info));
        EXPECT_EQ(WideString(info.name), expected->listed[index]);
        Vcap::IFrameFilter* filter = factory->createFilter(info.name);
        ASSERT_NE(filter, nullptr);
        filter->Release();
    }
    EXPECT_FALSE(factory->getFilterInfo(3, &info));

    Vcap::IFrameFilter* vignetting = factory->createFilter(expected->vignetting);
    ASSERT_NE(vignetting, nullptr);
    void* table = nullptr;
    ASSERT_EQ(vignetting->QueryInterface(Vcap::IID_IParameterCtrl, &table), S_OK);
    auto* parameters = static_cast<Vcap::IParameterCtrl*>(table);
    Vcap::ParameterInfo parameter;
    ASSERT_TRUE(parameters->getParameterInfo(0, &parameter));
    EXPECT_EQ(WideString(parameter.name), WIDE("Enable"));
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(parameters->getParameterInfo(i + 1, &parameter));
        EXPECT_EQ(WideString(parameter.name), expected->vignettingParameters[i]) << "parameter " << i + 1;
    }
    // The host addresses a parameter by the name it was given, and by no other.
    TestVariant amount(VariantValues::r4(0.25f));
    EXPECT_EQ(parameters->setParameterValue(expected->vignettingParameters[0], amount.get()), Vcap::PARAM_OK);
    TestVariant read;
    EXPECT_EQ(parameters->getParameterValue(expected->vignettingParameters[0], read.get()), Vcap::PARAM_OK);
    EXPECT_EQ(read.get()->vt, VT_R4);
    EXPECT_EQ(read.get()->fltVal, 0.25f);
    if (expected->language != LANG_ENGLISH) {
        EXPECT_EQ(parameters->setParameterValue(WIDE("Amount"), amount.get()), Vcap::PARAM_NOT_FOUND);
    }
    vignetting->Release();
    // The file stays loaded: its factory lives until the process ends.
}

}  // namespace
