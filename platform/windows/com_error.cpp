// On Windows the platform is the real API; only the exception thrower is ours.
#include "platform/platform.h"

void raiseComError(HRESULT hr)
{
    throw _com_error(hr);
}
