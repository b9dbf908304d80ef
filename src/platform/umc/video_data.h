// UMC::VideoData: describes one picture as planes, either laid over a caller's
// buffer in DirectShow's layout for its colour format, or in planes it owns.
//
// The DirectShow layout of each colour format is its row's plane layout in
// formats/video_formats.h, at width W (|biWidth|) and height H (|biHeight|):
// planes in memory order (GetPlane(0), GetPlane(1), ...), chroma planes at the
// format's subsampling rounded up ((W+1)/2 x (H+1)/2 for 4:2:0), and pitches
// that are the row bytes, rounded up to 4 bytes for the packed formats (YUY2,
// UYVY and RGB, as DIB rows are). For instance YV12 is Y (stride W, H rows),
// then V, then U (stride (W+1)/2, (H+1)/2 rows); RGB24 is one plane of stride
// 3*W rounded up to 4 bytes, B, G, R in memory.
// RGB pictures are stored bottom-up when SetBottomUp(true) was called (a positive
// biHeight): plane 0 then points at the last row in memory with a negative pitch.
// Other formats ignore the flag.
//
// Planes of its own (Alloc) have the same planes in the same order, but each
// starts on a 32-byte boundary and each pitch is a multiple of 32 bytes; read
// the pitch from GetPlane, never from the layout.
//
// The data size (MediaData) says whether a picture is present: 0 after a buffer
// is set or planes are allocated, GetFrameSize() once a writer (decoder,
// converter) has put a picture into the planes.
#pragma once

#include <cstddef>
#include <cstdint>

// The colour-format codes (UMC::ColorFormat) sit below this layer, beside the
// video format table that names them.
#include "formats/umc_color_format.h"
#include "platform/umc/media_data.h"

namespace UMC {

struct PlaneInfo {
    uint8_t* data = nullptr;     // first byte of the top row
    ptrdiff_t pitch = 0;         // bytes from one row to the next below it (negative when bottom-up)
    int32_t width = 0;           // samples per row; a row holds width * bytesPerSample bytes
    int32_t height = 0;          // rows
    int32_t bytesPerSample = 1;  // 2 for NV12's UV pairs and YUY2/UYVY, 3 for RGB24, ...
};

// How a picture's lines belong to its fields: a frame (progressive, or
// interleaved with the field order given), or one field.
enum PictureStructure : int32_t {
    PS_TOP_FIELD = 1,
    PS_BOTTOM_FIELD = 2,
    PS_FRAME = 3,
    PS_TOP_FIELD_FIRST = 7,
    PS_BOTTOM_FIELD_FIRST = 11,
};

// How a decoded picture is to be shown, as its sequence and picture headers say
// (MediaData's frame type says I, P or B). MPEG-1 pictures are progressive
// frames of a progressive sequence.
struct PictureDisplay {
    bool progressiveSequence = true;  // progressive_sequence
    bool progressiveFrame = true;     // progressive_frame: false for an interlaced frame or a field pair
    bool topFieldFirst = true;        // top_field_first: the top field is shown first
    bool repeatFirstField = false;    // repeat_first_field (a progressive sequence: the frame is repeated)
};

class VideoData : public MediaData {
public:
    static constexpr int kMaxPlanes = 4;

    VideoData() = default;
    ~VideoData() override;

    // Frees owned planes and forgets the layout; format none, size 0x0, top-down.
    Status Close() override;

    // Describes a W x H picture in `format`. UMC_ERR_INVALID_PARAMS for a size of
    // 0 or below, or one whose layout does not fit in 31 bits; UMC_ERR_UNSUPPORTED
    // for a format without a layout (YUV411, YUV444, GRAY). The visible
    // size starts as W x H. A buffer or owned planes from before are dropped
    // (planes are empty until SetBufferPointer or Alloc); the row order is kept.
    // A refusal leaves the descriptor as it was. `bitDepth` is not used (8 bits).
    Status Init(int32_t width, int32_t height, ColorFormat format, int32_t bitDepth = 0);

    // Allocates planes of its own for the layout (UMC_ERR_ALLOC on failure,
    // UMC_ERR_FAILED before Init); freed by Close, Init, SetBufferPointer or
    // destruction.
    Status Alloc();

    // Lays the planes over the caller's buffer; UMC_ERR_NOT_ENOUGH_DATA when
    // `size` is below GetFrameSize(), UMC_ERR_NULL_PTR for a null buffer,
    // UMC_ERR_FAILED before Init. A refusal leaves no buffer (empty planes).
    // The buffer stays the caller's.
    Status SetBufferPointer(uint8_t* buffer, size_t size) override;

    // Width := |right|, height := |bottom| of the visible area; refused
    // (UMC_ERR_INVALID_PARAMS) when either exceeds the current visible size.
    // The visible area is the top-left corner of the picture as displayed.
    Status SetVisibleSize(int32_t right, int32_t bottom);

    // The pixel aspect ratio and picture structure an encoder is given with
    // the picture; Close resets them to 1:1 and PS_FRAME.
    void SetAspectRatio(int32_t x, int32_t y) {
        aspectX_ = x;
        aspectY_ = y;
    }
    int32_t GetAspectX() const { return aspectX_; }
    int32_t GetAspectY() const { return aspectY_; }
    void SetPictureStructure(PictureStructure structure) { structure_ = structure; }
    PictureStructure GetPictureStructure() const { return structure_; }

    // Set by a decoder with each picture; Close resets it.
    void SetDisplay(const PictureDisplay& display) { display_ = display; }
    const PictureDisplay& GetDisplay() const { return display_; }

    // RGB row order; must be set before SetBufferPointer or Alloc to take effect.
    void SetBottomUp(bool bottomUp) { bottomUp_ = bottomUp; }
    bool IsBottomUp() const { return bottomUp_; }

    ColorFormat GetColorFormat() const { return format_; }
    int32_t GetWidth() const { return visibleWidth_; }    // visible
    int32_t GetHeight() const { return visibleHeight_; }  // visible
    int32_t GetLayoutWidth() const { return width_; }
    int32_t GetLayoutHeight() const { return height_; }
    // Bytes the DirectShow layout occupies in a buffer.
    size_t GetFrameSize() const { return frameSize_; }
    int GetNumPlanes() const { return numPlanes_; }
    // Plane i of the current buffer; an empty PlaneInfo before a buffer is set
    // or for i outside 0..kMaxPlanes-1.
    const PlaneInfo& GetPlane(int i) const;

private:
    struct Layout;
    static Status ComputeLayout(int32_t width, int32_t height, ColorFormat format, bool aligned, Layout* layout);
    void LayOut(uint8_t* base, bool aligned);
    void ForgetPlanes();
    void FreeOwned();

    ColorFormat format_ = COLOR_FORMAT_NONE;
    int32_t width_ = 0, height_ = 0;
    int32_t visibleWidth_ = 0, visibleHeight_ = 0;
    size_t frameSize_ = 0;
    int numPlanes_ = 0;
    PlaneInfo planes_[kMaxPlanes];
    bool bottomUp_ = false;
    int32_t aspectX_ = 1, aspectY_ = 1;
    PictureStructure structure_ = PS_FRAME;
    PictureDisplay display_;
    uint8_t* owned_ = nullptr;  // as allocated; the planes start at the next 32-byte boundary
};

}  // namespace UMC
