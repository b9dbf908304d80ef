// The frames of the tests of our base classes: 16x16 RGB32, each with its
// index in its first 4 bytes and a pattern of that index after it, so that a
// recorder can tell which frame a sample holds and whether it is intact.
#pragma once

#include "support/samples.h"

namespace graphtest {

constexpr LONG kIndexedFrameBytes = 16 * 16 * 4;
void FillIndexedFrame(BYTE* data, int index);
// The index in a frame's first 4 bytes.
int IndexOfFrame(const BYTE* data);
// `length` bytes that are frame `index`, every byte as written.
bool IsIndexedFrame(const BYTE* data, LONG length, int index);
// Video/`subtype`/VideoInfo 16x16 at `frameDuration`.
CMediaType IndexedFrameType(REFERENCE_TIME frameDuration, const GUID& subtype = MEDIASUBTYPE_RGB32);
// Names a sample by the index it holds; intact when it is that frame exactly.
Namer IndexedFrameNamer();

}  // namespace graphtest
