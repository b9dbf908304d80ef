// Hand-built MPEG system and video syntax for the tool tests: pack headers,
// PES packets in both forms and sequence headers, written field by field.
#pragma once

#include <cstdint>
#include <vector>

namespace tooltest {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Writes bits most significant first.
class BitWriter {
public:
    void Put(uint32_t value, unsigned bits) {
        for (unsigned i = bits; i-- > 0;) {
            current_ = static_cast<uint8_t>((current_ << 1) | ((value >> i) & 1));
            if (++count_ == 8) {
                bytes_.push_back(current_);
                current_ = 0;
                count_ = 0;
            }
        }
    }
    Bytes Take() {
        while (count_ != 0)
            Put(0, 1);
        return bytes_;
    }

private:
    Bytes bytes_;
    uint8_t current_ = 0;
    unsigned count_ = 0;
};

inline Bytes StartCode(uint8_t code) { return {0x00, 0x00, 0x01, code}; }

// The 5 bytes of a PTS or DTS field with a 4-bit prefix.
inline Bytes TimeStampField(unsigned prefix, int64_t t) {
    BitWriter w;
    w.Put(prefix, 4);
    w.Put(static_cast<uint32_t>((t >> 30) & 7), 3);
    w.Put(1, 1);  // marker_bit
    w.Put(static_cast<uint32_t>((t >> 15) & 0x7FFF), 15);
    w.Put(1, 1);
    w.Put(static_cast<uint32_t>(t & 0x7FFF), 15);
    w.Put(1, 1);
    return w.Take();
}

inline Bytes Mpeg1PackHeader() {
    BitWriter w;
    w.Put(0x2, 4);  // '0010'
    w.Put(0, 3);
    w.Put(1, 1);
    w.Put(0, 15);
    w.Put(1, 1);
    w.Put(0, 15);
    w.Put(1, 1);
    w.Put(1, 1);      // marker_bit
    w.Put(3000, 22);  // mux_rate
    w.Put(1, 1);      // marker_bit
    return Cat({StartCode(0xBA), w.Take()});
}

inline Bytes Mpeg2PackHeader(unsigned stuffing) {
    BitWriter w;
    w.Put(0x1, 2);  // '01'
    w.Put(0, 3);
    w.Put(1, 1);
    w.Put(0, 15);
    w.Put(1, 1);
    w.Put(0, 15);
    w.Put(1, 1);
    w.Put(0, 9);  // SCR extension
    w.Put(1, 1);
    w.Put(25200, 22);  // program_mux_rate
    w.Put(3, 2);       // marker bits
    w.Put(0x1F, 5);    // reserved
    w.Put(stuffing, 3);
    Bytes b = Cat({StartCode(0xBA), w.Take()});
    b.insert(b.end(), stuffing, 0xFF);
    return b;
}

// A packet of any stream: start code, 16-bit length, body.
inline Bytes Packet(uint8_t id, const Bytes& body) {
    Bytes b = StartCode(id);
    b.push_back(static_cast<uint8_t>(body.size() >> 8));
    b.push_back(static_cast<uint8_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes SystemHeader() { return Packet(0xBB, {0x80, 0x01, 0x01, 0x04, 0xE1, 0xFF, 0xE0, 0xE0, 0xE8}); }

// MPEG-2 PES: '10' flags, PTS_DTS_flags, PES_header_data_length, then
// timestamps and `extraHeaderBytes` of stuffing.
inline Bytes Mpeg2Pes(uint8_t id, const Bytes& payload, int64_t pts = -1, int64_t dts = -1,
                      unsigned extraHeaderBytes = 0) {
    Bytes fields;
    unsigned flags = 0;
    if (pts >= 0 && dts >= 0) {
        flags = 3;
        fields = Cat({TimeStampField(0x3, pts), TimeStampField(0x1, dts)});
    } else if (pts >= 0) {
        flags = 2;
        fields = TimeStampField(0x2, pts);
    }
    fields.insert(fields.end(), extraHeaderBytes, 0xFF);
    Bytes body = {0x81, static_cast<uint8_t>(flags << 6), static_cast<uint8_t>(fields.size())};
    return Packet(id, Cat({body, fields, payload}));
}

// MPEG-1 PES: stuffing bytes, an optional STD buffer field, then the PTS, the
// PTS and DTS, or 0x0F.
inline Bytes Mpeg1Pes(uint8_t id, const Bytes& payload, int64_t pts = -1, int64_t dts = -1, unsigned stuffing = 0,
                      bool stdBuffer = false) {
    Bytes header(stuffing, 0xFF);
    if (stdBuffer)
        header = Cat({header, {0x60, 0x2E}});
    if (pts >= 0 && dts >= 0)
        header = Cat({header, TimeStampField(0x3, pts), TimeStampField(0x1, dts)});
    else if (pts >= 0)
        header = Cat({header, TimeStampField(0x2, pts)});
    else
        header.push_back(0x0F);
    return Packet(id, Cat({header, payload}));
}

// Payload bytes that look like video: start codes of the video layer only.
inline Bytes VideoBytes(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    if (size >= 8) {
        b[0] = 0;
        b[1] = 0;
        b[2] = 1;
        b[3] = 0xB3;
    }
    return b;
}

struct SequenceFields {
    uint32_t width = 720;
    uint32_t height = 576;
    unsigned aspect = 2;
    unsigned frameRateCode = 3;
    uint32_t bitRateValue = 12500;  // × 400 bit/s
    unsigned marker = 1;
    bool intraMatrix = false;
    bool nonIntraMatrix = false;
};

inline Bytes SequenceHeader(const SequenceFields& f) {
    BitWriter w;
    w.Put(f.width & 0xFFF, 12);
    w.Put(f.height & 0xFFF, 12);
    w.Put(f.aspect, 4);
    w.Put(f.frameRateCode, 4);
    w.Put(f.bitRateValue, 18);
    w.Put(f.marker, 1);
    w.Put(112, 10);  // vbv_buffer_size_value
    w.Put(0, 1);     // constrained_parameters_flag
    w.Put(f.intraMatrix ? 1 : 0, 1);
    for (int i = 0; f.intraMatrix && i < 64; ++i)
        w.Put(16 + i, 8);
    w.Put(f.nonIntraMatrix ? 1 : 0, 1);
    for (int i = 0; f.nonIntraMatrix && i < 64; ++i)
        w.Put(16, 8);
    return Cat({StartCode(0xB3), w.Take()});
}

struct ExtensionFields {
    unsigned profileAndLevel = 0x48;  // Main profile, Main level
    bool progressive = true;
    unsigned chroma = 1;
    unsigned widthExtension = 0;
    unsigned heightExtension = 0;
    unsigned rateN = 0;
    unsigned rateD = 0;
};

inline Bytes SequenceExtension(const ExtensionFields& f) {
    BitWriter w;
    w.Put(1, 4);  // sequence_extension id
    w.Put(f.profileAndLevel, 8);
    w.Put(f.progressive ? 1 : 0, 1);
    w.Put(f.chroma, 2);
    w.Put(f.widthExtension, 2);
    w.Put(f.heightExtension, 2);
    w.Put(0, 12);  // bit_rate_extension
    w.Put(1, 1);   // marker_bit
    w.Put(0, 8);
    w.Put(0, 1);
    w.Put(f.rateN, 2);
    w.Put(f.rateD, 5);
    return Cat({StartCode(0xB5), w.Take()});
}

inline Bytes GroupHeader() { return Cat({StartCode(0xB8), {0x00, 0x08, 0x00, 0x40}}); }
inline Bytes PictureHeader() { return Cat({StartCode(0x00), {0x00, 0x0F, 0xFF, 0xF8}}); }

}  // namespace tooltest
