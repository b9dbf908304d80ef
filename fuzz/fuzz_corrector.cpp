// The input stream corrector fed samples whose sizes, flags and times come from
// the input itself, then an end of stream; every unit it hands out must lie
// inside its buffer.
#include <cstdint>
#include <memory>

#include "decoder/input_stream_corrector.h"
#include "fuzz_input.h"
#include "support/fake_com.h"
#include "support/format_blocks.h"

namespace {

void CheckUnit(const DIZARE::InputUnitInfo& info) {
    // Touch every byte the unit claims: out of bounds is the sanitizer's finding.
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < info.length; ++i)
        sum = static_cast<uint8_t>(sum + info.data[i]);
    (void)sum;
}

void Drain(DIZARE::CMpeg12InputStreamCorrector& corrector) {
    DIZARE::InputUnitInfo info;
    while (corrector.ProcessSample(&info, nullptr) != S_FALSE)
        if (info.data)
            CheckUnit(info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const REFERENCE_TIME frame = in.Bit() ? 400000 : static_cast<REFERENCE_TIME>(in.Dword());
    test::OwnedType type(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                         test::Mpeg2Block(720, 576, frame, {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0, 0, 0, 0}));
    CEMMediaType mt(*type.get());
    DIZARE::CMpeg12InputStreamCorrector corrector;
    if (FAILED(corrector.Initialize(&mt, in.Byte() % 4)))
        return 0;
    while (!in.Empty()) {
        const uint8_t control = in.Byte();
        if (control == 0xFF) {
            corrector.Reset();
            continue;
        }
        if (control == 0xFE) {
            corrector.Initialize(&mt, 0);
            continue;
        }
        size_t n = 0;
        const uint8_t* bytes = in.Take(static_cast<size_t>(control) * (control & 0x80 ? 97 : 1) + 1, &n);
        test::FakeMediaSample sample(static_cast<long>(n));
        std::copy(bytes, bytes + n, sample.buffer.begin());
        sample.actual = static_cast<LONG>(n);
        DIZARE::InputUnitInfo info;
        HRESULT hr = corrector.ProcessSample(&info, &sample);
        if (hr == S_OK)
            CheckUnit(info);
        Drain(corrector);
        corrector.TakeDiscontinuity();
    }
    DIZARE::InputUnitInfo info;
    for (int i = 0; i < 64 && corrector.FinishStream(&info) == S_OK; ++i)
        CheckUnit(info);
    return 0;
}
