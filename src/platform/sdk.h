// The one include for Windows, COM and DirectShow types in code below the filter
// shells: the real SDK headers on Windows, our compat layer in the native build.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// clang-format off: the SDK headers must come in this order
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <mmreg.h>
#include <strmif.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>
#include <vfwmsgs.h>
// clang-format on
// The MPEG-2 major types, subtypes and format types are in ksuuids.h, which
// expects its includer to say how an entry becomes a GUID declaration.
#define OUR_GUID_ENTRY(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8);
#include <ksuuids.h>
#undef OUR_GUID_ENTRY
#else
#include "platform/compat/dshow_types.h"
#endif

#include "platform/sdk_checks.h"
#include "platform/sdk_extras.h"
