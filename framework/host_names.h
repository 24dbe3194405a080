// The host's declarations (abi/) under the names the plug-in's own code uses: our code
// lives in namespace optifix, the host's in Vcap.
#pragma once

#include "abi/host_library.h"
#include "abi/interfaces.h"

namespace optifix {

using Vcap::CapabilityRecord;
using Vcap::FilterInfo;
using Vcap::FrameBuffer;
using Vcap::FrameTypeDesc;
using Vcap::FrameTypeList;
using Vcap::IFilterFactory;
using Vcap::IFrameFilter;
using Vcap::IParameterCtrl;
using Vcap::ParameterInfo;
using Vcap::ParameterType;

using Vcap::FILTER_NAME_LENGTH;
using Vcap::MODULE_PATH_LENGTH;
using Vcap::PARAMETER_NAME_LENGTH;

using Vcap::PT_BOOL;
using Vcap::PT_DATA;
using Vcap::PT_FLOAT;
using Vcap::PT_LONG;
using Vcap::PT_STRING;

using Vcap::PARAM_BAD_TYPE;
using Vcap::PARAM_NO_MEMORY;
using Vcap::PARAM_NOT_FOUND;
using Vcap::PARAM_NULL_POINTER;
using Vcap::PARAM_OK;

using Vcap::IID_IParameterCtrl;
using Vcap::getBitsPerPixel;

}  // namespace optifix
