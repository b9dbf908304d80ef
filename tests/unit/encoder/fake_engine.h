// An encoding engine with the reordering of a real one and none of its coding:
// frames come in in display order, pictures go out in coding order (I0 P3 B1
// B2 ... for M = 3), each an 8-byte "picture" naming its frame, with the frame's
// start time and its picture type.
#pragma once

#include <cstring>
#include <deque>
#include <vector>

#include "platform/umc/mpeg2_encoder_params.h"
#include "platform/umc/video_encoder.h"

namespace test {

class FakeEncoderEngine : public UMC::VideoEncoder {
public:
    struct Picture {
        int frame;
        double time;
        UMC::FrameType type;
    };

    UMC::Status InitEngine(UMC::BaseCodecParams* params) override {
        ++inits;
        auto* p = dynamic_cast<UMC::MPEG2EncoderParams*>(params);
        if (!p || p->width <= 0 || p->height <= 0)
            return UMC::UMC_ERR_INVALID_PARAMS;
        m = p->refDistance > 0 ? p->refDistance : 1;
        lastParams = *p;
        held.clear();
        queue.clear();
        received = 0;
        return UMC::UMC_OK;
    }
    UMC::Status EncodeFrame(UMC::MediaData* input, UMC::MediaData* output) override {
        if (input) {
            auto* frame = dynamic_cast<UMC::VideoData*>(input);
            if (!frame)
                return UMC::UMC_ERR_NULL_PTR;
            structures.push_back(frame->GetPictureStructure());
            const Picture picture{received, frame->GetTime(), UMC::B_PICTURE};
            ++received;
            if (picture.frame == 0) {
                queue.push_back({0, picture.time, UMC::I_PICTURE});
            } else if (picture.frame % m == 0) {
                queue.push_back({picture.frame, picture.time, UMC::P_PICTURE});
                for (const Picture& b : held)
                    queue.push_back(b);
                held.clear();
            } else {
                held.push_back(picture);
            }
        } else if (!held.empty()) {
            // Draining: the last held frame becomes an anchor, the others its B pictures.
            Picture anchor = held.back();
            anchor.type = UMC::P_PICTURE;
            held.pop_back();
            queue.push_back(anchor);
            for (const Picture& b : held)
                queue.push_back(b);
            held.clear();
        }
        if (queue.empty())
            return UMC::UMC_ERR_NOT_ENOUGH_DATA;
        if (codesElsewhere) {
            // An engine that moved the output to a buffer of its own: the size
            // it reports is no longer the sample's.
            elsewhere.assign(pictureBytes, 0);
            output->SetBufferPointer(elsewhere.data(), elsewhere.size());
        }
        if (output->GetBufferSize() < pictureBytes)
            return UMC::UMC_ERR_NOT_ENOUGH_BUFFER;
        const Picture out = queue.front();
        queue.pop_front();
        uint8_t bytes[8] = {0, 0, 1, 0, static_cast<uint8_t>(out.frame), 0, 0, 0};
        std::memcpy(output->GetDataPointer(), bytes, 8);
        output->SetDataSize(pictureBytes);
        output->SetFrameType(out.type);
        output->SetTime(out.time, 0.0);
        coded.push_back(out);
        return UMC::UMC_OK;
    }
    UMC::Status GetInfo(UMC::BaseCodecParams*) override { return UMC::UMC_OK; }
    UMC::Status CloseEngine() override { return UMC::UMC_OK; }
    UMC::Status Reset() override { return UMC::UMC_OK; }
    UMC::Status SetParams(UMC::BaseCodecParams*) override { return UMC::UMC_ERR_NOT_IMPLEMENTED; }

    int m = 1;
    int received = 0;
    int inits = 0;
    size_t pictureBytes = 8;
    bool codesElsewhere = false;
    std::vector<uint8_t> elsewhere;
    std::vector<Picture> held;
    std::deque<Picture> queue;
    std::vector<Picture> coded;
    std::vector<UMC::PictureStructure> structures;
    UMC::MPEG2EncoderParams lastParams;
};

}  // namespace test
