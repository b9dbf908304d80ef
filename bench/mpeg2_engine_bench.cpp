// The MPEG-2 encoding engine on a whole clip, as the encoder filter drives it:
//   mpeg2_engine_bench IN.y4m OUT.m2v [options]
// reads a 4:2:0 YUV4MPEG2 clip frame by frame (as vantor encode and ffmpeg
// do, so that whole-process times compare), encodes it with the settings the
// filter starts from (MPEG-2, 5 Mbit/s constant rate, N 15, M 3) and writes
// the elementary stream; prints the frames and the time spent in the engine.
// Options change the record (--bitrate, --gop, --m, --threads, --mpeg1) or
// the engine's own choices (see Usage), so that other settings can be timed
// on the same clip and their quality compared (bench/encoder.sh compares it
// with ffmpeg). Without arguments it times 100 generated 720 x 576 frames.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/umc/mpeg2_video_encoder.h"

namespace {

void Usage() {
    std::cerr
        << "usage: mpeg2_engine_bench IN.y4m OUT.m2v [--bitrate BPS] [--vbv KBITS] [--gop N] [--m M] [--threads T]\n"
           "       [--mpeg1] [--me zero|epzs|xone] [--range PIXELS] [--mbd 0|1|2] [--trellis 0|1|2]\n"
           "       [--cmp C] [--subcmp C] [--mbcmp C] [--subq Q] [--dia D] [--last-pred L] [--mepre P]\n"
           "       [--mv0|--no-mv0] [--bidir-refine N] [--libavcodec-defaults] [--bitexact] [--linear-quant]\n";
}

struct Clip {
    int width = 0;
    int height = 0;
    int rateNum = 25;
    int rateDen = 1;
    size_t frameBytes = 0;
    std::ifstream file;              // the clip, read one frame at a time
    std::vector<uint8_t> generated;  // or the frames of a run without a clip
    size_t generatedFrames = 0;
    size_t nextGenerated = 0;
};

// Reads the stream header; the frames follow through NextFrame.
bool OpenY4m(const char* path, Clip* clip) {
    clip->file.open(path, std::ios::binary);
    std::string header;
    if (!clip->file || !std::getline(clip->file, header) || header.rfind("YUV4MPEG2", 0) != 0)
        return false;
    std::istringstream fields(header.substr(9));
    std::string field;
    while (fields >> field) {
        if (field[0] == 'W')
            clip->width = std::atoi(field.c_str() + 1);
        else if (field[0] == 'H')
            clip->height = std::atoi(field.c_str() + 1);
        else if (field[0] == 'F')
            std::sscanf(field.c_str() + 1, "%d:%d", &clip->rateNum, &clip->rateDen);
        else if (field[0] == 'C' && field.rfind("C420", 0) != 0)
            return false;
    }
    if (clip->width <= 0 || clip->height <= 0 || clip->rateNum <= 0 || clip->rateDen <= 0)
        return false;
    clip->frameBytes = static_cast<size_t>(clip->width) * clip->height +
                       2 * static_cast<size_t>((clip->width + 1) / 2) * ((clip->height + 1) / 2);
    return true;
}

// The next picture into `to` (frameBytes); false after the last whole one.
bool NextFrame(Clip* clip, uint8_t* to) {
    if (!clip->file.is_open()) {
        if (clip->nextGenerated == clip->generatedFrames)
            return false;
        std::memcpy(to, clip->generated.data() + clip->nextGenerated++ * clip->frameBytes, clip->frameBytes);
        return true;
    }
    std::string frameHeader;
    if (!std::getline(clip->file, frameHeader) || frameHeader.rfind("FRAME", 0) != 0)
        return false;
    clip->file.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(clip->frameBytes));
    return static_cast<size_t>(clip->file.gcount()) == clip->frameBytes;
}

// Moving stripes over a ramp with fine texture, for a run without a clip.
void GenerateClip(Clip* clip) {
    clip->width = 720;
    clip->height = 576;
    const int w = clip->width, h = clip->height, cw = w / 2, ch = h / 2;
    clip->frameBytes = static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch;
    clip->generatedFrames = 100;
    clip->generated.resize(clip->generatedFrames * clip->frameBytes);
    uint8_t* p = clip->generated.data();
    for (int t = 0; t < 100; ++t) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int v = 128 + (((x + 3 * t) / 16) % 2 ? 36 : -36) + (((y + 2 * t) / 24) % 2 ? 24 : -24) +
                              ((x + y + t) % 64) - 32 + ((x * 7 + y * 13 + t * 5) % 11);
                *p++ = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
        for (int c = 0; c < 2; ++c)
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x)
                    *p++ = static_cast<uint8_t>(128 + (c ? -1 : 1) * (((x + t) / 8) % 2 ? 20 : -20) + (x + 2 * y) % 16);
    }
}

int CompareCode(const std::string& name) {
    // FF_CMP_* numbers, by the names ffmpeg's options use.
    const char* names[] = {"sad", "sse", "satd", "dct", "psnr", "bit", "rd", "zero", "vsad", "vsse", "nsse"};
    for (int i = 0; i < 11; ++i)
        if (name == names[i])
            return i;
    return std::atoi(name.c_str());
}

bool ParseOptions(int argc, char** argv, UMC::MPEG2EncoderParams* record, UMC::MPEG2VideoEncoder::Tuning* tuning) {
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--mpeg1") {
            record->streamType = UMC::StreamType::Mpeg1;
            continue;
        }
        if (option == "--no-mv0") {
            tuning->zeroVector = false;
            continue;
        }
        if (option == "--mv0") {
            tuning->zeroVector = true;
            continue;
        }
        if (option == "--linear-quant") {
            // What the record asks for I pictures, for all of them (with fixed
            // quantisers: at a constant rate the engine codes the linear scale).
            record->qScaleType[1] = record->qScaleType[2] = 0;
            continue;
        }
        if (option == "--no-intra-vlc") {
            // The MPEG-1 intra table for every picture type.
            record->intraVlcFormat[0] = record->intraVlcFormat[1] = record->intraVlcFormat[2] = 0;
            continue;
        }
        if (option == "--bitexact") {
            tuning->bitExact = true;
            continue;
        }
        if (option == "--libavcodec-defaults") {
            // libavcodec's own choices for everything the engine tunes.
            UMC::MPEG2VideoEncoder::Tuning plain;
            plain.macroblockCompare = 0;
            plain.zeroVector = false;
            plain.bidirRefine = 1;
            plain.bitExact = tuning->bitExact;
            *tuning = plain;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        const int n = std::atoi(value.c_str());
        if (option == "--bitrate") {
            record->bitRate = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
            record->resetBitRate = 0;
        } else if (option == "--vbv") {
            // kbit of 1000 bits, rounded up to 16 384-bit units, as vantor encode --vbv.
            record->vbvBufferSize =
                static_cast<int32_t>((std::strtoll(value.c_str(), nullptr, 10) * 1000 + 16383) / 16384);
            record->resetVbvBufferSize = 0;
        } else if (option == "--gop")
            record->gopLength = n;
        else if (option == "--m")
            record->refDistance = n;
        else if (option == "--threads")
            record->threadCount = n;
        else if (option == "--me")
            tuning->motionEstimation = value == "zero" ? 0 : value == "xone" ? 2 : 1;
        else if (option == "--range")
            tuning->searchRange = n;
        else if (option == "--mbd")
            tuning->macroblockDecision = n;
        else if (option == "--trellis")
            tuning->trellis = n;
        else if (option == "--cmp")
            tuning->compare = CompareCode(value);
        else if (option == "--subcmp")
            tuning->subCompare = CompareCode(value);
        else if (option == "--mbcmp")
            tuning->macroblockCompare = CompareCode(value);
        else if (option == "--subq")
            tuning->subpelQuality = n;
        else if (option == "--dia")
            tuning->diamondSize = n;
        else if (option == "--last-pred")
            tuning->lastPredictors = n;
        else if (option == "--mepre")
            tuning->preMotionEstimation = n;
        else if (option == "--bidir-refine")
            tuning->bidirRefine = n;
        else
            return false;
    }
    return true;
}

// The record as the encoder filter fills it for a VIDEOINFOHEADER input.
UMC::MPEG2EncoderParams FilterRecord(const Clip& clip) {
    UMC::MPEG2EncoderParams p;
    p.threadCount = 1;
    p.profile = 4;
    p.level = 8;
    p.width = clip.width;
    p.height = clip.height;
    p.chromaFormat = UMC::YUV420;
    p.bitRate = p.resetBitRate = 5000000;
    p.aspectX = 4;
    p.aspectY = 3;
    p.frameRate = static_cast<double>(clip.rateNum) / clip.rateDen;
    p.encoderFlags = 4;
    p.refDistance = 3;
    p.gopLength = 15;
    p.vbvBufferSize = p.resetVbvBufferSize = 112;
    const int qScaleType[3] = {0, 1, 1}, intraVlc[3] = {1, 1, 0};
    for (int i = 0; i < 3; ++i) {
        p.qScaleType[i] = qScaleType[i];
        p.intraVlcFormat[i] = intraVlc[i];
        p.framePredFrameDct[i] = 1;
    }
    const int16_t intra[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
                               34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
                               35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
    std::memcpy(p.intraMatrix, intra, sizeof intra);
    for (int16_t& w : p.nonIntraMatrix)
        w = 16;
    p.rateControlMode = UMC::RateControlMode::ConstantBitRate;
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) {
        Usage();
        return 2;
    }
    Clip clip;
    if (argc == 1) {
        GenerateClip(&clip);
    } else if (!OpenY4m(argv[1], &clip)) {
        std::cerr << "mpeg2_engine_bench: cannot read a 4:2:0 YUV4MPEG2 clip from " << argv[1] << "\n";
        return 1;
    }
    UMC::MPEG2EncoderParams record = FilterRecord(clip);
    UMC::MPEG2VideoEncoder engine;
    UMC::MPEG2VideoEncoder::Tuning tuning = engine.GetTuning();
    if (!ParseOptions(argc, argv, &record, &tuning)) {
        Usage();
        return 2;
    }
    if (record.streamType == UMC::StreamType::Mpeg1) {
        record.intraVlcFormat[0] = record.intraVlcFormat[1] = 0;
        record.qScaleType[1] = record.qScaleType[2] = 0;
    }
    engine.SetTuning(tuning);
    if (engine.InitEngine(&record) != UMC::UMC_OK) {
        std::cerr << "mpeg2_engine_bench: the engine refuses these settings\n";
        return 1;
    }
    std::vector<uint8_t> buffer(engine.MaxPictureBytes());
    std::vector<uint8_t> stream;
    UMC::VideoData frame;
    frame.Init(clip.width, clip.height, UMC::YUV420);
    std::chrono::steady_clock::duration spent{};
    auto encode = [&](UMC::MediaData* input) {
        UMC::MediaData coded;
        coded.SetBufferPointer(buffer.data(), buffer.size());
        const auto start = std::chrono::steady_clock::now();
        const UMC::Status status = engine.EncodeFrame(input, &coded);
        spent += std::chrono::steady_clock::now() - start;
        if (status == UMC::UMC_OK)
            stream.insert(stream.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(coded.GetDataSize()));
        return status;
    };
    // The engine copies each picture in, so one buffer serves them all.
    std::vector<uint8_t> picture(clip.frameBytes);
    size_t frames = 0;
    for (; NextFrame(&clip, picture.data()); ++frames) {
        frame.SetBufferPointer(picture.data(), clip.frameBytes);
        frame.SetTime((static_cast<double>(frames) + 1) / record.frameRate, 0.0);
        const UMC::Status status = encode(&frame);
        if (status != UMC::UMC_OK && status != UMC::UMC_ERR_NOT_ENOUGH_DATA) {
            std::cerr << "mpeg2_engine_bench: the engine failed at frame " << frames << " (" << status << ")\n";
            return 1;
        }
    }
    while (encode(nullptr) == UMC::UMC_OK) {
    }
    if (argc >= 3) {
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
        if (!out) {
            std::cerr << "mpeg2_engine_bench: cannot write " << argv[2] << "\n";
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(spent).count();
    std::printf("frames %zu engine %.3f s %.1f fps bytes %zu\n", frames, seconds, static_cast<double>(frames) / seconds,
                stream.size());
    return 0;
}
