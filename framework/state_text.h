// The parameter state text: three lines per parameter (name, kind keyword, value),
// UTF-8 inside, UTF-16 at the interface. Both operations work only through the
// public IParameterCtrl operations, so they serve every filter class alike.
#pragma once

#include "framework/host_names.h"

namespace optifix {

// PARAM_OK with *text a CoTaskMemAlloc block the caller frees; PARAM_NULL_POINTER,
// PARAM_NOT_FOUND (no parameter readable, *text not written) or PARAM_NO_MEMORY
// (*text null). Holds the object lock while it reads the values.
int saveStateText(IParameterCtrl& parameters, WCHAR** text);

// Applies each complete record in order through setParameterValue/setParameterData,
// ignoring their results; PARAM_OK for every text, PARAM_NULL_POINTER for none.
int loadStateText(IParameterCtrl& parameters, const WCHAR* text);

}  // namespace optifix
