// The interface identifier the host asks QueryInterface for.
#include "framework/host_names.h"

namespace Vcap {

const IID IID_IParameterCtrl = {0x5EA71600, 0xB1EF, 0x430E, {0x96, 0x72, 0xD1, 0x6F, 0x23, 0x1C, 0x8A, 0x9B}};

}  // namespace Vcap
