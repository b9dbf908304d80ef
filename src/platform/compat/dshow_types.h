// The DirectShow types, interfaces and identifiers the codec layer uses, for the
// native build. Layouts, method order and values are the published DirectShow
// ones; sizes are checked against the Windows figures in platform/sdk_checks.h.
#pragma once

#include "platform/compat/com.h"

// ---- format blocks ---------------------------------------------------------

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // Signed: for RGB a positive height means bottom-up rows and a negative one top-down, so
    // buffer sizes need the absolute value.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

#define BI_RGB 0L
// Three DWORD colour masks follow the header, so the format block is 12 bytes longer than the
// struct.
#define BI_BITFIELDS 3L

// bmiHeader stays last because colour masks or a palette may follow it directly in the format
// block; cbFormat can therefore exceed the struct's size.
struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    // In units of 100 ns: 25 frames per second give 400000.
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

// Shares its fields up to AvgTimePerFrame with VIDEOINFOHEADER, but bmiHeader lies at offset 72
// instead of 48. Reading one struct as the other yields a wrong bitmap header, so formattype has
// to be checked first.
struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    // The shape of the whole picture, such as 16 and 9, not of a single pixel.
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    // Two names for the same four bytes, so the offsets after it do not depend on which one is
    // used.
    union {
        DWORD dwControlFlags;
        DWORD dwReserved1;
    };
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};

struct MPEG1VIDEOINFO {
    VIDEOINFOHEADER hdr;
    DWORD dwStartTimeCode;
    DWORD cbSequenceHeader;
    // First byte of a variable-length tail. A block needs the offset of this field plus
    // cbSequenceHeader: 96 + 12 = 108 bytes for a 12-byte header. sizeof also counts tail padding
    // and is no base for that sum.
    BYTE bSequenceHeader[1];
};

struct MPEG2VIDEOINFO {
    VIDEOINFOHEADER2 hdr;
    DWORD dwStartTimeCode;
    // Counts bytes, although the array below is declared in DWORDs.
    DWORD cbSequenceHeader;
    DWORD dwProfile;
    DWORD dwLevel;
    DWORD dwFlags;
    DWORD dwSequenceHeader[1];
};

#pragma pack(push, 1)
// Packed to 18 bytes; natural alignment would round the size up to 20 and misplace the extra data
// that begins right after cbSize.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    // For PCM this is nSamplesPerSec × nBlockAlign: 16-bit stereo at 48000 Hz has blocks of 4
    // bytes and gives 192000.
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    // Size of the extra format bytes after this struct, not of the struct itself.
    WORD cbSize;
};
#pragma pack(pop)

#define WAVE_FORMAT_PCM 1
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE

#define AMINTERLACE_IsInterlaced 0x00000001
#define AMINTERLACE_1FieldPerSample 0x00000002
#define AMINTERLACE_Field1First 0x00000004
// This mask and the next select two-bit fields, not single flags: apply the mask, then compare the
// result with a value such as AMINTERLACE_DisplayModeBobOrWeave.
#define AMINTERLACE_FieldPatternMask 0x00000030
#define AMINTERLACE_DisplayModeMask 0x000000c0
#define AMINTERLACE_DisplayModeBobOrWeave 0x00000080

// ---- media types, samples, allocators --------------------------------------

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    // Names the struct that pbFormat points to; check it together with cbFormat before casting.
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    // Task memory owned by the media type, as is a reference in pUnk. Plain assignment of the
    // struct shares both, so an independent copy needs its own block and an AddRef.
    BYTE* pbFormat;
};

struct AM_SAMPLE2_PROPERTIES {
    // Size of the structure in bytes.
    DWORD cbData;
    DWORD dwTypeSpecificFlags;
    DWORD dwSampleFlags;
    LONG lActual;
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
    DWORD dwStreamId;
    AM_MEDIA_TYPE* pMediaType;
    BYTE* pbBuffer;
    LONG cbBuffer;
};

// Bits for dwSampleFlags, apart from the last two enumerators, which are dwStreamId values. A
// sample with both times valid carries 0x10 | 0x100 = 0x110.
enum tagAM_SAMPLE_PROPERTY_FLAGS {
    AM_SAMPLE_SPLICEPOINT = 0x1,
    AM_SAMPLE_PREROLL = 0x2,
    AM_SAMPLE_DATADISCONTINUITY = 0x4,
    AM_SAMPLE_TYPECHANGED = 0x8,
    AM_SAMPLE_TIMEVALID = 0x10,
    AM_SAMPLE_TIMEDISCONTINUITY = 0x40,
    AM_SAMPLE_FLUSH_ON_PAUSE = 0x80,
    AM_SAMPLE_STOPVALID = 0x100,
    AM_SAMPLE_ENDOFSTREAM = 0x200,
    AM_STREAM_MEDIA = 0,
    AM_STREAM_CONTROL = 1
};

struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    // Extra bytes in front of each buffer, not included in cbBuffer.
    LONG cbPrefix;
};

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// The AM_GBF values are bits for the flags argument of IMemAllocator::GetBuffer and may be
// combined.
#define AM_GBF_PREVFRAMESKIPPED 1
#define AM_GBF_NOTASYNCPOINT 2
#define AM_GBF_NOWAIT 4
#define AM_GBF_NODDSURFACELOCK 8

// The declaration order fixes the vtable slots: IUnknown takes 0 to 2, GetPointer is 3. Inserting
// or reordering methods breaks callers built against the published interface.
struct IMediaSample : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) = 0;
    // The buffer's capacity; GetActualDataLength gives how much of it holds valid data.
    virtual LONG STDMETHODCALLTYPE GetSize() = 0;
    // VFW_S_NO_STOP_TIME is a success code here, so SUCCEEDED alone does not prove that the end
    // time is valid.
    virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    // Answers S_OK for yes and S_FALSE for no. Both pass SUCCEEDED, so compare with S_OK;
    // IsPreroll and IsDiscontinuity work alike.
    virtual HRESULT STDMETHODCALLTYPE IsSyncPoint() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL syncPoint) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsPreroll() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPreroll(BOOL preroll) = 0;
    virtual LONG STDMETHODCALLTYPE GetActualDataLength() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) = 0;
    // S_FALSE with a null type means the format has not changed since the previous sample.
    // Otherwise the caller receives a copy and must free it with its format block.
    virtual HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsDiscontinuity() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL discontinuity) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
};

struct IMediaSample2 : public IMediaSample {
    // Fills an AM_SAMPLE2_PROPERTIES passed as bytes, with `size` limiting how much is written.
    virtual HRESULT STDMETHODCALLTYPE GetProperties(DWORD size, BYTE* properties) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetProperties(DWORD size, const BYTE* properties) = 0;
};

// Order of use: SetProperties while decommitted, Commit, then GetBuffer. Decommit makes waiting
// and later GetBuffer calls fail until the next Commit.
struct IMemAllocator : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit() = 0;
    virtual HRESULT STDMETHODCALLTYPE Decommit() = 0;
    // Waits for a free sample unless AM_GBF_NOWAIT is given.
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                                DWORD flags) = 0;
    // Reached through the sample's final Release; users of a sample call Release rather than this.
    virtual HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) = 0;
};

// ---- HRESULTs of DirectShow ------------------------------------------------

#define VFW_S_NO_MORE_ITEMS ((HRESULT)0x00040103)
// The cast turns the set top bit into a negative HRESULT, which is what FAILED tests; the VFW_S
// codes stay positive.
#define VFW_E_INVALIDMEDIATYPE ((HRESULT)0x80040200)
#define VFW_E_NOT_CONNECTED ((HRESULT)0x80040209)
#define VFW_E_NO_ALLOCATOR ((HRESULT)0x8004020A)
#define VFW_E_BADALIGN ((HRESULT)0x8004020E)
#define VFW_E_BUFFER_OVERFLOW ((HRESULT)0x8004020D)
#define VFW_E_NOT_COMMITTED ((HRESULT)0x80040211)
#define VFW_E_SIZENOTSET ((HRESULT)0x80040212)
#define VFW_E_NOT_STOPPED ((HRESULT)0x80040224)
#define VFW_E_TYPE_NOT_ACCEPTED ((HRESULT)0x8004022A)
#define VFW_E_CHANGING_FORMAT ((HRESULT)0x80040219)
#define VFW_E_TIMEOUT ((HRESULT)0x8004022E)
#define VFW_E_SAMPLE_TIME_NOT_SET ((HRESULT)0x80040249)
#define VFW_E_WRONG_STATE ((HRESULT)0x80040227)
#define VFW_E_MEDIA_TIME_NOT_SET ((HRESULT)0x80040251)
#define VFW_S_NO_STOP_TIME ((HRESULT)0x00040270)

// ---- identifiers -----------------------------------------------------------

#define VANTOR_COMPAT_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

// clang-format off
VANTOR_COMPAT_GUID(IID_IMediaSample,   0x56a8689a, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
VANTOR_COMPAT_GUID(IID_IMediaSample2,  0x36b73884, 0xc2c8, 0x11cf, 0x8b, 0x46, 0x00, 0x80, 0x5f, 0x6c, 0xef, 0x60);
VANTOR_COMPAT_GUID(IID_IMemAllocator,  0x56a8689c, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);

VANTOR_COMPAT_GUID(MEDIATYPE_Video,    0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71);
VANTOR_COMPAT_GUID(MEDIATYPE_Audio,    0x73647561, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71);
VANTOR_COMPAT_GUID(MEDIATYPE_Stream,   0xe436eb83, 0x524f, 0x11ce, 0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
VANTOR_COMPAT_GUID(MEDIATYPE_MPEG2_PES, 0xe06d8020, 0xdb46, 0x11cf, 0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea);
VANTOR_COMPAT_GUID(MEDIATYPE_MPEG2_PACK, 0x36523b13, 0x8ee5, 0x11d1, 0x8c, 0xa3, 0x00, 0x60, 0xb0, 0x57, 0x66, 0x4a);
VANTOR_COMPAT_GUID(MEDIATYPE_DVD_ENCRYPTED_PACK, 0xed0b916a, 0x044d, 0x11d1, 0xaa, 0x78, 0x00, 0xc0, 0x4f, 0xc3, 0x1d, 0x60);

VANTOR_COMPAT_GUID(FORMAT_None,        0x0f6417d6, 0xc318, 0x11d0, 0xa4, 0x3f, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96);
// FORMAT_VideoInfo goes with VIDEOINFOHEADER, FORMAT_VideoInfo2 with VIDEOINFOHEADER2,
// FORMAT_WaveFormatEx with WAVEFORMATEX, FORMAT_MPEGVideo with MPEG1VIDEOINFO and
// FORMAT_MPEG2Video with MPEG2VIDEOINFO.
VANTOR_COMPAT_GUID(FORMAT_VideoInfo,   0x05589f80, 0xc356, 0x11ce, 0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a);
VANTOR_COMPAT_GUID(FORMAT_VideoInfo2,  0xf72a76a0, 0xeb0a, 0x11d0, 0xac, 0xe4, 0x00, 0x00, 0xc0, 0xcc, 0x16, 0xba);
VANTOR_COMPAT_GUID(FORMAT_WaveFormatEx, 0x05589f81, 0xc356, 0x11ce, 0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a);
VANTOR_COMPAT_GUID(FORMAT_MPEGVideo,   0x05589f82, 0xc356, 0x11ce, 0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a);
VANTOR_COMPAT_GUID(FORMAT_MPEG2Video,  0xe06d80e3, 0xdb46, 0x11cf, 0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea);

// The first field is the FOURCC in little-endian order: 0x32315659 is stored as 59 56 31 32,
// "YV12". The rest is the common tail, so a subtype can be built from biCompression. YV12 stores
// the V plane before U, IYUV the reverse.
VANTOR_COMPAT_GUID(MEDIASUBTYPE_YV12,  0x32315659, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71);
VANTOR_COMPAT_GUID(MEDIASUBTYPE_IYUV,  0x56555949, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71);
VANTOR_COMPAT_GUID(MEDIASUBTYPE_YUY2,  0x32595559, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71);
VANTOR_COMPAT_GUID(MEDIASUBTYPE_UYVY,  0x59565955, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71);
// The RGB subtypes do not follow the FOURCC pattern and have to be matched as whole GUIDs.
VANTOR_COMPAT_GUID(MEDIASUBTYPE_RGB24, 0xe436eb7d, 0x524f, 0x11ce, 0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
VANTOR_COMPAT_GUID(MEDIASUBTYPE_RGB32, 0xe436eb7e, 0x524f, 0x11ce, 0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
VANTOR_COMPAT_GUID(MEDIASUBTYPE_MPEG1Packet,  0xe436eb80, 0x524f, 0x11ce, 0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
VANTOR_COMPAT_GUID(MEDIASUBTYPE_MPEG1Payload, 0xe436eb81, 0x524f, 0x11ce, 0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
VANTOR_COMPAT_GUID(MEDIASUBTYPE_MPEG1Video,   0xe436eb86, 0x524f, 0x11ce, 0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
VANTOR_COMPAT_GUID(MEDIASUBTYPE_MPEG2_VIDEO,  0xe06d8026, 0xdb46, 0x11cf, 0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea);
// clang-format on

#undef VANTOR_COMPAT_GUID
