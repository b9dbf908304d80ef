/*
 * Builds a source filter whose one pin plays program files and alters its samples for the tests.
 * The base pin fills each sample first; the pin here then reports activity for the quiet-period
 * waits, strips the marks if asked, and attaches the media type at a fixed interval.
 */
#include "support/program_source.h"

#include <new>

#include "support/progress.h"

namespace graphtest {

namespace {

class CountingPin : public vantor::tool::CStreamSourcePin {
public:
    CountingPin(CSource* filter, HRESULT* result, const std::vector<std::string>& paths,
                const vantor::tool::CutOption& cut, int every, SampleMarking marking,
                const vantor::tool::SourceOptions& options, std::string* error)
        : CStreamSourcePin(filter, result, paths, cut, error, options), every_(every), marking_(marking) {}

protected:
    HRESULT FillBuffer(IMediaSample* sample) override {
        HRESULT hr = CStreamSourcePin::FillBuffer(sample);
        // Only a filled sample counts as progress, so a source that has ended or failed does not
        // prolong a wait.
        if (hr == S_OK)
            NoteActivity();
        if (hr == S_OK && marking_ == SampleMarking::Bare) {
            sample->SetTime(nullptr, nullptr);
            sample->SetSyncPoint(FALSE);
        }
        // With every_ at 3, samples 3, 6 and 9 carry the type; at 0 none does. The count is not
        // reset between parts.
        if (hr == S_OK && every_ > 0 && ++filled_ % every_ == 0)
            // The runtime's samples copy the type; the interface just is not const.
            hr = sample->SetMediaType(const_cast<CMediaType*>(&Parts()[CurrentPart()].type));
        return hr;
    }

private:
    int every_;
    SampleMarking marking_;
    int filled_ = 0;
};

}  // namespace

StreamSource* StreamSource::Create(const std::vector<std::string>& paths, const vantor::tool::CutOption& cut,
                                   std::string* error, int reannounceEvery, SampleMarking marking,
                                   const vantor::tool::SourceOptions& options) {
    StreamSource* source = new (std::nothrow) StreamSource;
    if (!source) {
        *error = "out of memory";
        return nullptr;
    }
    // The caller's reference, taken before the pin is made, so that the release on failure below
    // destroys the filter.
    source->NonDelegatingAddRef();
    HRESULT hr = S_OK;
    source->pin_ = new (std::nothrow) CountingPin(source, &hr, paths, cut, reannounceEvery, marking, options, error);
    if (!source->pin_ || FAILED(hr)) {
        if (!source->pin_)
            *error = "out of memory";
        // The pin, when it was made, goes with its filter.
        source->NonDelegatingRelease();
        return nullptr;
    }
    return source;
}

}  // namespace graphtest
