/*
 * Pairs the SDK's major type with its subtype, as GUID pointers.
 */
#include "caption_types.h"

const AMOVIESETUP_MEDIATYPE kCaptionOutputTypes[kCaptionOutputTypeCount] = {
    {&MEDIATYPE_AUXLine21Data, &MEDIASUBTYPE_Line21_BytePair},
};
