// The encoder filter's saved settings: every value its settings interfaces
// (the custom one and ICodecAPI) can set, in a layout of our own that graph
// files keep between sessions.
//
// Layout, little-endian, fixed-width fields, then the label:
//   offset  size  field
//        0     4  magic, the bytes 'V' 'M' 'E' 'S'
//        4     4  layout version: 1, or kEncoderPersistVersion (2)
//        8     4  stream type as SetStreamType numbers it: 1 MPEG-1, 2 MPEG-2
//       12     4  bit rate in bit/s, unsigned (as stored, not SetBitRate's kbit/s)
//       16     4  reference distance M, signed
//       20     4  GOP length N, signed
//       24     4  rate-control mode as SetRateControlMode numbers it (1..3)
//       28     4  label size in bytes: 0 for no label, at most kMaxPersistedLabelBytes
// Version 2 only (the values ICodecAPI sets beyond the custom interface):
//       32     4  what the application chose: bit 0 the bit rate, bit 1 the
//                 VBV buffer size, bit 2 the thread count; the other bits 0
//       36     4  VBV buffer size in units of 16 384 bits, signed
//       40     4  quality 0..100, or -1 when none was chosen
//       44     4  profile as the settings number it (1 High, 4 Main, 5 Simple)
//       48     4  level as the settings number it (4 High, 6 High-1440, 8 Main, 10 Low)
//       52     4  thread count 0..16 (0 automatic); 0 unless bit 2 is set
// Then, in both versions:
//       32/56  n  the label: UTF-16LE text, byte for byte as the settings hold it
//                 (a label set from a BSTR of odd byte length keeps that length)
// Save writes version 2. A version-1 stream gives the version-2 values the
// stream type's reset values; its bit rate counts as chosen when it differs
// from the type's reset rate. Values the settings interfaces cannot produce
// are refused on reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoder/encoder_settings.h"
#include "platform/sdk.h"
#include "platform/umc/mpeg2_encoder_params.h"

inline constexpr uint32_t kEncoderPersistVersion = 2;
inline constexpr size_t kEncoderPersistVersion1HeaderBytes = 32;
inline constexpr size_t kEncoderPersistHeaderBytes = 56;
// A label is free text for people; 4096 UTF-16 units is far beyond any name a
// graph editor shows, and bounds what a damaged stream can make us allocate.
inline constexpr uint32_t kMaxPersistedLabelBytes = 4096 * 2;

struct EncoderPersistedSettings {
    UMC::StreamType streamType = UMC::StreamType::Mpeg2;
    uint32_t bitRate = 0;
    int32_t refDistance = 0;
    int32_t gopLength = 0;
    UMC::RateControlMode rateControlMode = UMC::RateControlMode::ConstantBitRate;
    std::vector<uint8_t> label;  // empty for no label
    bool bitRateChosen = false;
    bool vbvBufferSizeChosen = false;
    bool threadCountChosen = false;
    int32_t vbvBufferSize = 112;  // units of 16 384 bits
    int32_t quality = -1;         // none chosen
    int32_t profile = 4;
    int32_t level = 8;
    int32_t threadCount = 0;
};

// The bytes WriteEncoderSettings writes for `settings`.
uint64_t EncoderSettingsStreamSize(const EncoderPersistedSettings& settings);

// Writes the layout in one piece. STG_E_CANTSAVE (nothing written) for a label
// longer than the layout allows, STG_E_MEDIUMFULL when the stream took fewer
// bytes, or the stream's own failure.
HRESULT WriteEncoderSettings(IStream* stream, const EncoderPersistedSettings& settings);

// Reads and checks a whole record; `settings` is changed only on S_OK.
// STG_E_READFAULT when the stream ends early (or the stream's own failure),
// E_FAIL for another magic or a version other than 1 and 2, E_INVALIDARG for a value the settings
// interfaces would refuse or cannot produce, or a label over the maximum.
HRESULT ReadEncoderSettings(IStream* stream, EncoderPersistedSettings* settings);

// The saved values of `from` (its label copied); E_OUTOFMEMORY leaves `to` as it was.
HRESULT CaptureEncoderSettings(const CVantorMpeg12EncoderSettings& from, EncoderPersistedSettings* to);

// The label of `saved` as a new BSTR (null for no label) that the caller owns;
// made before anything is applied, so that a failed allocation changes nothing.
HRESULT MakePersistedLabel(const EncoderPersistedSettings& saved, BSTR* label);

// Puts the saved values into `to`, which takes `label`. The stream type is the
// caller's: it picks the codec object whose settings `to` are.
void ApplyEncoderSettings(const EncoderPersistedSettings& saved, BSTR label, CVantorMpeg12EncoderSettings& to);
