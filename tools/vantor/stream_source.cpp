/*
 * Feeds MPEG files into a DirectShow graph from a worker thread. The constructor opens each file
 * to take its header and media type. OnSeek picks a part and a byte offset, and FillBuffer opens
 * that part when it needs it and copies bytes out until the parts run out. BuildIndex scans all
 * files once, when a seek, a duration or the list of access points calls for it. Its offsets count
 * payload bytes from the first sequence header, which is also where a payload reader starts, so
 * OpenCurrentPart can skip by them.
 */
#include "stream_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "input_media_type.h"
#include "mpeg/start_codes.h"

namespace vantor::tool {

namespace {

// {6F1E0C9A-3B2D-4E71-9A54-2C8D7B1F0E01}
const CLSID kStreamSourceClsid = {0x6f1e0c9a, 0x3b2d, 0x4e71, {0x9a, 0x54, 0x2c, 0x8d, 0x7b, 0x1f, 0x0e, 0x01}};

constexpr size_t kScanChunk = 1 << 20;

// The video bytes of every access point of one file, and its pictures: where
// each one's sample would begin, and where it is shown (temporal_reference
// counts display slots from the group's first picture).
bool ScanPart(size_t part, const std::string& path, std::vector<AccessPoint>* points, std::vector<PictureUnit>* units,
              uint64_t* pictures, std::string* error) {
    VideoSource reader;
    if (!reader.Open(path, error))
        return false;
    // All ones, so that no start code can match before four real bytes are shifted in. The window
    // lives across chunks, so a code split between two is still found.
    uint32_t window = 0xFFFFFFFF;
    uint64_t position = 0;
    // A group that follows a sequence header belongs to the header's access point.
    bool headerSincePicture = false;
    uint64_t unitStart = 0;
    bool unitStarted = false;
    uint64_t groupFirst = *pictures;
    int pictureHeaderBytes = -1;  // bytes of the picture header still to read, -1: none
    uint32_t pictureHeader = 0;
    const uint8_t* data = nullptr;
    size_t length = 0;
    while (reader.Next(kScanChunk, &data, &length, error)) {
        for (size_t i = 0; i < length; ++i, ++position) {
            window = (window << 8) | data[i];
            if (pictureHeaderBytes > 0) {
                pictureHeader = (pictureHeader << 8) | data[i];
                if (--pictureHeaderBytes == 0) {
                    PictureUnit& unit = units->back();
                    unit.display = groupFirst + (pictureHeader >> 6);  // temporal_reference, 10 bits
                    unit.intra = ((pictureHeader >> 3) & 0x07) == 1;   // picture_coding_type
                }
            }
            if ((window & 0xFFFFFF00u) != 0x00000100u)
                continue;
            const uint8_t code = static_cast<uint8_t>(window & 0xFF);
            const uint64_t prefix = position - 3;
            if (code == mpeg::kSequenceHeaderCode || code == mpeg::kGroupStartCode) {
                // Header, group, picture yields one access point, at the header; group, picture
                // yields one at the group. The point stores the pictures counted so far, which is
                // the number of the picture that follows.
                if (code == mpeg::kSequenceHeaderCode || !headerSincePicture)
                    points->push_back({part, prefix, *pictures});
                if (code == mpeg::kSequenceHeaderCode)
                    headerSincePicture = true;
                if (code == mpeg::kGroupStartCode)
                    groupFirst = *pictures;
                if (!unitStarted)
                    unitStart = prefix;
                unitStarted = true;
            } else if (code == mpeg::kPictureStartCode) {
                // A picture with no header before it starts at its own start code. Its display
                // place and intra flag are provisional until the next two bytes have been read
                // above.
                units->push_back({part, unitStarted ? unitStart : prefix, *pictures, false, unitStarted});
                ++*pictures;
                headerSincePicture = false;
                unitStarted = false;
                pictureHeaderBytes = 2;
                pictureHeader = 0;
            }
        }
    }
    // Next returns false at the end and on failure alike, and the message alone tells them apart,
    // so *error must be empty on entry.
    return error->empty();
}

// The type a splitter gives for what the options say the samples carry.
void AdjustType(const SourceOptions& options, CMediaType* type) {
    if (options.bytes != VideoBytes::Payload)
        type->subtype = MEDIASUBTYPE_MPEG1Packet;
    // Both MPEG format blocks begin with a VIDEOINFOHEADER.
    if (!options.typeHasFrameRate && type->cbFormat >= sizeof(VIDEOINFOHEADER))
        reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame = 0;
}

}  // namespace

CStreamSourcePin::CStreamSourcePin(CSource* filter, HRESULT* result, const std::vector<std::string>& paths,
                                   const CutOption& cut, std::string* error, const SourceOptions& options)
    : CSourceStream(L"Stream source pin", result, filter, L"Out"), cutOption_(cut), options_(options) {
    uint64_t largest = 0;
    try {
        for (const std::string& path : paths) {
            VideoSource reader;
            if (!reader.Open(path, error, options_.bytes)) {
                *result = E_FAIL;
                return;
            }
            StreamPart part;
            part.path = path;
            part.header = reader.Header();
            // HeaderBytes points into the reader's buffers, so the type is built while this reader
            // still exists.
            const HRESULT built = BuildInputMediaType(reader.HeaderBytes(), part.header, &part.type, error);
            if (FAILED(built)) {
                if (built == E_OUTOFMEMORY)
                    *error = "out of memory";
                *error = path + ": " + *error;
                *result = built;
                return;
            }
            AdjustType(options_, &part.type);
            part.fileSize = reader.FileSize();
            part.kind = reader.Kind();
            part.skippedBytes = reader.SkippedBytes();
            largest = std::max(largest, part.fileSize);
            parts_.push_back(std::move(part));
        }
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        *result = E_OUTOFMEMORY;
        return;
    }
    // GetMediaType and the frame duration use parts_[0] without a test, so an empty list has to
    // fail here.
    if (parts_.empty()) {
        *error = "no input";
        *result = E_FAIL;
        return;
    }
    // The first file's rate serves the whole stream: duration, seek targets and time stamps use
    // this one value for later files too.
    frameDuration_ = FrameDuration100ns(parts_[0].header);
    // A sample never holds more than the cut, nor more than the largest file;
    // a sample of a picture holds up to 4 MiB (no picture of a file is larger).
    const uint64_t most = options_.picturesAsSamples ? uint64_t{4} << 20 : SampleCutter(cut).MaxSize();
    // When no file size is known, the cut or picture limit alone sets the buffer. With pictures as
    // samples and a largest file of 300000 bytes, the buffer is 300000 bytes, not 4 MiB.
    const uint64_t bound = largest > 0 ? largest : most;
    bufferSize_ = static_cast<LONG>(std::max<uint64_t>(1, std::min<uint64_t>(most, bound)));
}

HRESULT CStreamSourcePin::GetMediaType(CMediaType* type) {
    if (!type)
        return E_POINTER;
    return type->Set(parts_[0].type);
}

HRESULT CStreamSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    ALLOCATOR_PROPERTIES wanted = *request;
    wanted.cBuffers = std::max<LONG>(wanted.cBuffers, 3);
    wanted.cbBuffer = std::max<LONG>(wanted.cbBuffer, bufferSize_);
    wanted.cbAlign = std::max<LONG>(wanted.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr))
        return hr;
    // SetProperties may succeed and still grant less than was asked. Fewer than three buffers will
    // do, but a buffer below bufferSize_ is refused.
    return actual.cbBuffer >= bufferSize_ && actual.cBuffers >= 1 ? S_OK : E_FAIL;
}

bool CStreamSourcePin::BuildIndex(std::string* error) {
    CAutoLock lock(&indexLock_);
    if (indexed_)
        return true;
    // The scan fills locals that move into the members only after all parts were read, so a
    // failure leaves no half-built index and a later call tries again. The lock is held
    // throughout: a second caller waits, then finds the index done.
    std::vector<AccessPoint> points;
    std::vector<PictureUnit> units;
    uint64_t pictures = 0;
    try {
        for (size_t i = 0; i < parts_.size(); ++i) {
            if (!ScanPart(i, parts_[i].path, &points, &units, &pictures, error))
                return false;
        }
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        return false;
    }
    accessPoints_ = std::move(points);
    pictureUnits_ = std::move(units);
    pictures_ = pictures;
    indexed_ = true;
    SetDuration(static_cast<REFERENCE_TIME>(pictures_) * frameDuration_);
    return true;
}

bool CStreamSourcePin::AccessPoints(std::vector<AccessPoint>* points, std::string* error) {
    if (!BuildIndex(error))
        return false;
    // Once built, the index does not change again, so the gap between BuildIndex's lock and this
    // one does not matter.
    CAutoLock lock(&indexLock_);
    *points = accessPoints_;
    return true;
}

AccessPoint CStreamSourcePin::SegmentStart() {
    CAutoLock lock(&indexLock_);
    return segmentStart_;
}

HRESULT CStreamSourcePin::GetDuration(LONGLONG* duration) {
    if (!duration)
        return E_POINTER;
    std::string error;
    if (!BuildIndex(&error))
        return E_FAIL;
    return CSourceStream::GetDuration(duration);
}

std::string CStreamSourcePin::ReadError() {
    CAutoLock lock(&errorLock_);
    return readError_;
}

void CStreamSourcePin::SetReadError(const std::string& message) {
    CAutoLock lock(&errorLock_);
    if (readError_.empty())
        readError_ = message;
}

// The last I picture that begins an access point and is shown at or before
// the seek point starts the segment: the pictures before the seek point
// decode (as preroll) what those from it need.
HRESULT CStreamSourcePin::SeekToPicture(REFERENCE_TIME start) {
    std::string error;
    if (!BuildIndex(&error)) {
        SetReadError(error);
        return E_FAIL;
    }
    CAutoLock lock(&indexLock_);
    seekDisplay_ = start > 0 && frameDuration_ > 0 ? static_cast<uint64_t>(start / frameDuration_) : 0;
    size_t first = 0;
    // Units lie in coding order, where display numbers can go back and forth, so the loop does not
    // stop at the first one past the target. When none qualifies, the segment starts at the
    // stream's first picture.
    for (size_t k = 0; k < pictureUnits_.size(); ++k) {
        const PictureUnit& unit = pictureUnits_[k];
        if (unit.intra && unit.accessPoint && unit.display <= seekDisplay_)
            first = k;
    }
    if (pictureUnits_.empty())
        return E_FAIL;
    const PictureUnit& unit = pictureUnits_[first];
    segmentStart_ = {unit.part, unit.offset, first};
    picture_ = first;
    // partOffset_ and skip_ start out equal: skip_ makes the next reader pass over these bytes,
    // while partOffset_ is compared with the offsets in the index. firstOfPart_ is set even in
    // mid-file, so that FillBuffer names this part's type again.
    partOffset_ = unit.offset;
    reader_.reset();
    part_ = unit.part;
    skip_ = unit.offset;
    firstOfSegment_ = true;
    firstOfPart_ = true;
    return S_OK;
}

uint64_t CStreamSourcePin::PictureSampleEnd() const {
    if (picture_ >= pictureUnits_.size())
        return UINT64_MAX;  // bytes after the last picture the index saw
    // The next picture's offset counts only within the same part, since offsets start again from 0
    // in each file.
    const size_t next = picture_ + 1;
    if (next < pictureUnits_.size() && pictureUnits_[next].part == pictureUnits_[picture_].part)
        return pictureUnits_[next].offset;
    return UINT64_MAX;  // the part's last picture runs to its end
}

void CStreamSourcePin::StampPictureSample(IMediaSample* sample) {
    if (picture_ >= pictureUnits_.size())
        return;
    const PictureUnit& unit = pictureUnits_[picture_];
    // Signed, because preroll pictures lie before the seek point: display 3 with seekDisplay_ 5
    // and 400000 per frame runs from -800000 to -400000.
    const REFERENCE_TIME start =
        (static_cast<REFERENCE_TIME>(unit.display) - static_cast<REFERENCE_TIME>(seekDisplay_)) * frameDuration_;
    REFERENCE_TIME stop = start + frameDuration_;
    REFERENCE_TIME from = start;
    sample->SetTime(&from, &stop);
    sample->SetSyncPoint(unit.intra ? TRUE : FALSE);
    sample->SetPreroll(unit.display < seekDisplay_ ? TRUE : FALSE);
}

HRESULT CStreamSourcePin::OnSeek(REFERENCE_TIME start) {
    if (options_.picturesAsSamples)
        return SeekToPicture(start);
    // The index counts payload bytes, which say nothing of where a packet begins.
    if (start > 0 && options_.bytes != VideoBytes::Payload)
        return E_NOTIMPL;
    // This default, part 0 at offset 0, serves a start at zero without indexing, and also a stream
    // with no point early enough.
    AccessPoint point;
    if (start > 0 && frameDuration_ > 0) {
        std::string error;
        if (!BuildIndex(&error)) {
            SetReadError(error);
            return E_FAIL;
        }
        CAutoLock lock(&indexLock_);
        const uint64_t target = static_cast<uint64_t>(start / frameDuration_);
        // Picture numbers do not fall along the list, so the last point not past the target wins.
        // With points at pictures 0, 12 and 24, 400000 per frame and a start of 6000000, the
        // target is 15 and picture 12 is chosen.
        for (const AccessPoint& candidate : accessPoints_) {
            if (candidate.picture > target)
                break;
            point = candidate;
        }
    }
    {
        CAutoLock lock(&indexLock_);
        segmentStart_ = point;
    }
    reader_.reset();
    cutter_ = std::make_unique<SampleCutter>(cutOption_);
    part_ = point.part;
    skip_ = point.offset;
    firstOfSegment_ = true;
    firstOfPart_ = true;
    // In the same example this is 12 * 400000 - 6000000 = -1200000: the segment begins that long
    // before the wanted time.
    firstSampleStart_ = static_cast<REFERENCE_TIME>(point.picture) * frameDuration_ - start;
    return S_OK;
}

bool CStreamSourcePin::OpenCurrentPart() {
    std::string error;
    reader_ = std::make_unique<VideoSource>();
    if (!reader_->Open(parts_[part_].path, &error, options_.bytes)) {
        SetReadError(error);
        return false;
    }
    // skip_ runs down to 0 here, so the parts that follow are read from their first byte. A skip
    // of 2500000 takes reads of 1048576, 1048576 and 402848.
    while (skip_ > 0) {
        const uint8_t* data = nullptr;
        size_t length = 0;
        if (!reader_->Next(static_cast<size_t>(std::min<uint64_t>(skip_, kScanChunk)), &data, &length, &error)) {
            SetReadError(error.empty() ? parts_[part_].path + " ended before the place to seek to" : error);
            return false;
        }
        skip_ -= length;
    }
    return true;
}

HRESULT CStreamSourcePin::FillBuffer(IMediaSample* sample) {
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer)) || !buffer)
        return E_POINTER;
    const size_t room = static_cast<size_t>(std::max<LONG>(sample->GetSize(), 0));
    const uint8_t* data = nullptr;
    size_t length = 0;
    // A sample never spans two files: a format change starts a sample.
    for (;;) {
        if (part_ >= parts_.size())
            return S_FALSE;
        if (!reader_ && !OpenCurrentPart())
            return E_FAIL;
        std::string error;
        // cutter_ is null with pictures as samples, where the picture's end and the room decide.
        // Room caps the size in both modes, and the memcpy below relies on that.
        size_t wanted = std::min(cutter_ ? cutter_->Next() : room, room);
        if (options_.picturesAsSamples)
            wanted = static_cast<size_t>(std::min<uint64_t>(PictureSampleEnd() - partOffset_, room));
        if (reader_->Next(wanted, &data, &length, &error))
            break;
        if (!error.empty()) {
            SetReadError(error);
            return E_FAIL;
        }
        // No message means the part is used up. The loop goes round with the next part and asks
        // the cutter for a new size.
        reader_.reset();
        ++part_;
        firstOfPart_ = true;
        if (options_.picturesAsSamples) {
            ++picture_;  // the part's last picture ran to its end
            partOffset_ = 0;
        }
    }
    std::memcpy(buffer, data, length);
    HRESULT hr = sample->SetActualDataLength(static_cast<LONG>(length));
    if (FAILED(hr))
        return hr;

    if (options_.picturesAsSamples) {
        StampPictureSample(sample);
        partOffset_ += length;
        // A picture larger than the buffer is not finished yet: picture_ stays, and the next
        // sample carries more of it with the same stamp.
        if (partOffset_ >= PictureSampleEnd())
            ++picture_;
    } else {
        if (firstOfSegment_) {
            REFERENCE_TIME start = firstSampleStart_, stop = firstSampleStart_ + frameDuration_;
            sample->SetTime(&start, &stop);
        } else {
            // Allocators reuse their samples, so a time left from an earlier use has to be
            // cleared.
            sample->SetTime(nullptr, nullptr);
        }
        sample->SetSyncPoint(firstOfPart_ ? TRUE : FALSE);
        sample->SetPreroll(FALSE);
    }
    sample->SetDiscontinuity(firstOfSegment_ ? TRUE : FALSE);
    // The decoder keeps the last type it was told across segments and runs, so
    // with several files every segment names its file's type as well.
    const bool announce = parts_.size() > 1 && firstOfPart_;
    if (announce && FAILED(hr = sample->SetMediaType(&parts_[part_].type)))
        return hr;
    firstOfSegment_ = false;
    firstOfPart_ = false;
    bytesDelivered_ += length;
    return S_OK;
}

CStreamSource::CStreamSource() : CSource(L"vantor stream source", nullptr, kStreamSourceClsid) {}

CStreamSource* CStreamSource::Create(const std::vector<std::string>& paths, const CutOption& cut, std::string* error) {
    CStreamSource* source = new (std::nothrow) CStreamSource;
    if (!source) {
        *error = "out of memory";
        return nullptr;
    }
    // The count starts at zero. This reference becomes the caller's on success; on failure the
    // release below takes it back to zero, which destroys the filter.
    source->NonDelegatingAddRef();
    HRESULT hr = S_OK;
    source->pin_ = new (std::nothrow) CStreamSourcePin(source, &hr, paths, cut, error);
    // If the allocation fails, the constructor never runs and hr stays S_OK, so the pointer is
    // tested too. A constructor that failed has already written *error.
    if (!source->pin_ || FAILED(hr)) {
        if (!source->pin_)
            *error = "out of memory";
        // The pin, when it was made, goes with its filter.
        source->NonDelegatingRelease();
        return nullptr;
    }
    return source;
}

}  // namespace vantor::tool
