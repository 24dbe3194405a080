// The COM support pieces the plug-in needs: the exception for failed VARIANT and BSTR
// operations, and the identifier of the base interface.
#include "platform/platform.h"

extern "C" const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

void raiseComError(HRESULT hr)
{
    throw _com_error(hr);
}
