// MPEG1Packet samples cut where the input says: the packet unwrapper and the
// corrector behind it, and the PTS that times a sample, must read nothing
// outside the samples, and the units (those whose headers do not parse too)
// must not depend on where the cuts fall: the same bytes fed as one sample
// give the same units.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decoder/input_stream_corrector.h"
#include "fuzz_input.h"
#include "mpeg/system_packet.h"
#include "support/fake_com.h"
#include "support/format_blocks.h"

namespace {

using Units = std::vector<std::vector<uint8_t>>;

// Copying the unit touches every byte it claims: out of bounds is the sanitizer's finding.
void TakeUnit(const DIZARE::InputUnitInfo& info, Units* units) {
    if (info.data && info.length > 0)
        units->emplace_back(info.data, info.data + info.length);
}

void Feed(DIZARE::CMpeg12InputStreamCorrector& corrector, const uint8_t* bytes, size_t n, Units* units) {
    // A sample exactly as long as its bytes, so that a read past them shows.
    test::FakeMediaSample sample(static_cast<long>(n));
    std::copy(bytes, bytes + n, sample.buffer.begin());
    sample.actual = static_cast<LONG>(n);
    volatile bool stamped = vantor::mpeg::FirstVideoPacketPts(sample.buffer.data(), n).has_value();
    (void)stamped;
    DIZARE::InputUnitInfo info;
    for (IMediaSample* next = &sample; corrector.ProcessSample(&info, next) != S_FALSE; next = nullptr)
        TakeUnit(info, units);
}

void Finish(DIZARE::CMpeg12InputStreamCorrector& corrector, Units* units) {
    DIZARE::InputUnitInfo info;
    for (HRESULT hr = S_OK; hr != S_FALSE;) {
        hr = corrector.FinishStream(&info);
        TakeUnit(info, units);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    test::OwnedType type(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Packet, FORMAT_MPEGVideo,
                         test::Mpeg1Block(32, 32, in.Bit() ? 400000 : 0,
                                          {0, 0, 1, 0xB3, 0x02, 0x00, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18}));
    CEMMediaType mt(*type.get());
    DIZARE::CMpeg12InputStreamCorrector cut, whole;
    if (FAILED(cut.Initialize(&mt, 0)) || FAILED(whole.Initialize(&mt, 0)))
        return 0;
    Units cutUnits, wholeUnits;
    std::vector<uint8_t> fed;
    while (!in.Empty()) {
        const uint8_t control = in.Byte();
        size_t n = 0;
        const uint8_t* bytes = in.Take(static_cast<size_t>(control) * (control & 0x80 ? 97 : 1) + 1, &n);
        Feed(cut, bytes, n, &cutUnits);
        fed.insert(fed.end(), bytes, bytes + n);
    }
    Finish(cut, &cutUnits);
    Feed(whole, fed.data(), fed.size(), &wholeUnits);
    Finish(whole, &wholeUnits);
    if (cutUnits != wholeUnits)
        std::abort();
    return 0;
}
