// The program's sink: takes the decoder's pictures of one raw subtype as fast
// as they come and hands each to a PictureOutput (a file, or nowhere). It is
// counted as a renderer, so the graph completes when it has the end of stream.
#pragma once

#include <atomic>
#include <string>

#include "picture_output.h"
#include "platform/dshow/streams.h"

namespace vantor::tool {

class CPictureSink : public CBaseSink {
public:
    // One reference for the caller; null when out of memory. `output` stays
    // the caller's and may be null (pictures are counted only). A `width`
    // other than 0 also pins the layout: the bitmap must be width x height.
    static CPictureSink* Create(const GUID& subtype, PictureOutput* output, uint32_t width = 0, uint32_t height = 0);

    IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }
    IPin* InputPin() { return GetPin(0); }

    // Video of our subtype, in a VIDEOINFOHEADER or VIDEOINFOHEADER2 block.
    HRESULT CheckMediaType(const CMediaType* type) override;
    // Writes the picture; a write error goes back upstream (and ends the stream).
    HRESULT DoRenderSample(IMediaSample* sample) override;

    // Says on stderr which type a sample carries when the decoder changes its
    // output type mid-stream (for -v); before streaming starts.
    void ReportTypeChanges(bool report) { reportTypeChanges_ = report; }

    // Pictures taken since the sink was made (any thread).
    uint64_t Pictures() const { return pictures_; }
    // The first write error; empty when there was none.
    std::string WriteError();

protected:
    CPictureSink(const GUID& subtype, PictureOutput* output, uint32_t width, uint32_t height);

private:
    GUID subtype_;
    PictureOutput* output_;
    uint32_t width_;
    uint32_t height_;
    std::atomic<uint64_t> pictures_{0};
    bool reportTypeChanges_ = false;
    CCritSec errorLock_;
    std::string writeError_;
};

}  // namespace vantor::tool
