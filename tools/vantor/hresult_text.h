// HRESULTs in words, for the messages of the Windows program: the name and a
// short explanation of the codes a graph commonly answers, else what the
// system's message tables say, always with the hexadecimal value.
#pragma once

#include <string>

#include "platform/sdk.h"

namespace vantor::tool {

// "VFW_E_CANNOT_CONNECT (0x80040217): no combination of filters could connect
// the pins"; "0x........" alone for a code nobody describes.
std::string DescribeHResult(HRESULT hr);

}  // namespace vantor::tool
