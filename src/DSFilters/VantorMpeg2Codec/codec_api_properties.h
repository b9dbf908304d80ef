// The ICodecAPI properties of the encoder filter: for each, what it maps onto
// in the settings of the current codec object, whether that codec object's
// stream type honours it, its values and its default. Pure functions over the
// settings; the locking, the filter state and the VARIANTs are the caller's
// (encoder_codec_api.h).
//
// Values are VT_UI4 unless said (VT_BOOL ones travel here as 0 and 1):
//   property                     MPEG-2            MPEG-1 (reference encoder)
//   AVEncCommonRateControlMode   read/write        not supported (it codes every
//                                                  stream at the bit rate)
//       CBR -> mode 1, Quality -> mode 2 (fixed quantisers), PeakConstrainedVBR
//       -> mode 3 (fixed quantisers within the VBV model); a list
//   AVEncCommonMeanBitRate       read/write        read/write
//       the record's one bit rate, bit/s: 400..300 000 000 (the most any
//       profile and level allows) / 32..104 857 200; a range, step 1
//   AVEncCommonMaxBitRate        read only         read only
//       the same rate: the one the sequence header states, which the VBV
//       model fills at (as IVantorBaseRateControlInfo::GetMaxBitRate, in
//       every mode)
//   AVEncCommonBufferSize        read/write        read/write
//       the VBV buffer in bits, whole units of 16 384: up to 47 185 920 (the
//       most any MPEG-2 profile and level allows) / 16 760 832 (1023 units)
//   AVEncCommonQuality           read/write        not supported
//       0..100 onto the fixed quantiser codes of modes 2 and 3:
//       I = 1 + ((100 - q) * 27 + 50) / 100, P = min(I + 1, 28),
//       B = min(I + 2, 28); 1..28 holds in the linear and the non-linear
//       quantiser scale. The default 90 gives 4, 5, 6, the reset's codes.
//       Kept in every mode; CBR does not use it.
//   AVEncMPVGOPSize              read/write        read/write      N, 1..590
//   AVEncMPVDefaultBPictureCount read/write        read/write      M - 1, 0..7 / 0..20
//   AVEncMPVProfile              read/write        not supported
//       Simple, Main, High (the record's 5, 4, 1); the 4:2:2 profile follows
//       from 4:2:2 input and cannot be chosen. The value is the record's: the
//       engine raises the profile when the stream needs more.
//   AVEncMPVLevel                read/write        not supported
//       Low, Main, High1440, High (the record's 10, 8, 6, 4); likewise raised
//       by the engine for the picture size and rate.
//   AVEncNumWorkerThreads        read/write        read/write      0 (automatic)..16
//   AVEncMPVGOPOpen              read only         read only
//       VT_BOOL, true: every group after the first may refer to the one before
//   AVEncVideoOutputScanType     read only         read only
//       Progressive, or Interlaced when the connected input type is (MPEG-2);
//       the input type decides it
#pragma once

#include <cstdint>
#include <optional>

#include "encoder/encoder_settings.h"
#include "platform/sdk.h"

namespace codecapi {

enum class Access { Unsupported, ReadOnly, ReadWrite };

// Either a linear range (min, max, step) or a list of up to kMaxListed values.
struct ValueSet {
    static constexpr int kMaxListed = 4;
    bool linear = false;
    uint32_t min = 0;
    uint32_t max = 0;
    uint32_t step = 1;
    uint32_t listed[kMaxListed] = {};
    int count = 0;

    bool Contains(uint32_t value) const;
};

struct Property;

// The property for `api`, or null when the filter knows no such property.
const Property* FindProperty(const GUID& api);

VARTYPE TypeOf(const Property& property);
Access AccessOf(const Property& property, UMC::StreamType stream);
ValueSet ValuesOf(const Property& property, UMC::StreamType stream);
uint32_t DefaultOf(const Property& property, UMC::StreamType stream);
// The current value; none when the settings give the property no value now.
std::optional<uint32_t> ValueOf(const Property& property, const CVantorMpeg12EncoderSettings& settings);
// Stores a value that ValuesOf contains, for a read/write property.
void Store(const Property& property, uint32_t value, CVantorMpeg12EncoderSettings& settings);

// What a saved record may hold beside what the encoder's own setters reach.
bool IsChoosableBitRate(UMC::StreamType stream, uint32_t rate);
bool IsChoosableVbvUnits(UMC::StreamType stream, int32_t units);
bool IsChoosableProfile(int32_t profile);
bool IsChoosableLevel(int32_t level);
bool IsChoosableThreadCount(int32_t threads);
bool IsChoosableQuality(int32_t quality);
// The fixed quantiser codes (I, P, B) for a quality of 0..100.
void QuantisersForQuality(int32_t quality, int32_t (&codes)[3]);

}  // namespace codecapi
