// refenc_encode: encodes a y4m file (4:2:0) with the reference MPEG-1 encoder
// core, for the whole-job benchmark and for looking at its output.
//   refenc_encode IN.y4m -o OUT.m1v [-b BITRATE] [-g N] [-m M] [--plain]
//                 [--threads T] [--frames K] [--recon RECON.y4m]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/umc/media_data.h"
#include "platform/umc/mpeg2_encoder_params.h"
#include "platform/umc/video_data.h"
#include "refencoder/mpeg12_ref_encoder.h"

namespace {

// Encodes a y4m clip picture by picture and writes the elementary stream, optionally also the
// pictures the encoder reconstructed. main reads a frame with Y4mReader, puts it in the encoder's
// frame store and, once enough frames are stored, lets encodeOne code one picture into a shared
// buffer and append it to the output. The encoder has to be configured before its sequence sizes
// are used, and it learns the clip length only when reading ends, after which the pictures still
// waiting are coded. Reconstructions go through a small holding list that puts them back into
// display order.
struct Y4mReader {
    FILE* file = nullptr;
    int width = 0, height = 0;
    int rateNum = 25, rateDen = 1;

    bool Open(const char* path) {
        file = std::fopen(path, "rb");
        if (!file)
            return false;
        char header[512];
        if (!std::fgets(header, sizeof header, file) || std::strncmp(header, "YUV4MPEG2", 9) != 0)
            return false;
        // strtok cuts the header in place into fields, so "W352" sets the width to 352. Unknown
        // fields are skipped, a missing F leaves 25:1, and a missing C passes as 4:2:0.
        for (char* tok = std::strtok(header + 9, " \n"); tok; tok = std::strtok(nullptr, " \n")) {
            if (tok[0] == 'W')
                width = std::atoi(tok + 1);
            else if (tok[0] == 'H')
                height = std::atoi(tok + 1);
            else if (tok[0] == 'F')
                std::sscanf(tok + 1, "%d:%d", &rateNum, &rateDen);
            else if (tok[0] == 'C' && std::strncmp(tok + 1, "420", 3) != 0)
                return false;
        }
        // atoi gives 0 for text that is no number, so a missing or unreadable size ends up here as
        // a refusal.
        return width > 0 && height > 0;
    }
    // One frame as I420 into `bytes`; false at the end.
    bool Read(std::vector<uint8_t>& bytes) {
        // Only the first five characters are compared, so parameters after FRAME on the same line
        // do no harm.
        char line[128];
        if (!std::fgets(line, sizeof line, file) || std::strncmp(line, "FRAME", 5) != 0)
            return false;
        // Chroma sizes round up for odd pictures: 175 luma columns have 88 chroma columns. At 352
        // x 288 a frame is 101376 + 2 * 25344 = 152064 bytes.
        const size_t cw = static_cast<size_t>((width + 1) / 2), ch = static_cast<size_t>((height + 1) / 2);
        bytes.resize(static_cast<size_t>(width) * height + 2 * cw * ch);
        // A picture cut short by the end of the file counts as the end, so it is not encoded.
        return std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
};

// Rows advance by the plane width but write only the visible part: with a width of 176 and a
// horizontalSize of 175, each luma row writes 175 bytes and steps 176.
void WriteY4mFrame(FILE* out, const PlaneSet& planes, const CMPEG12RefEncoder::Sequence& s) {
    std::fputs("FRAME\n", out);
    const int w = s.horizontalSize, h = s.verticalSize;
    for (int y = 0; y < h; ++y)
        std::fwrite(planes.plane[0] + y * s.width, 1, static_cast<size_t>(w), out);
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < (h + 1) / 2; ++y)
            std::fwrite(planes.plane[p] + y * s.chromaWidth, 1, static_cast<size_t>((w + 1) / 2), out);
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    const char* reconPath = nullptr;
    uint32_t bitRate = 1152000;
    // A negative maxFrames means no limit.
    int N = 12, M = 3, threads = 1, maxFrames = -1;
    bool plain = false, verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Advances the loop's own i, so the value is not taken for an argument of its own; exits
        // with status 2 if the option is the last argument.
        auto next = [&] {
            return i + 1 < argc ? argv[++i] : (std::fprintf(stderr, "missing value\n"), std::exit(2), nullptr);
        };
        if (a == "-o")
            output = next();
        else if (a == "-b")
            bitRate = static_cast<uint32_t>(std::strtoul(next(), nullptr, 10));
        else if (a == "-g")
            N = std::atoi(next());
        else if (a == "-m")
            M = std::atoi(next());
        else if (a == "--threads")
            threads = std::atoi(next());
        else if (a == "--frames")
            maxFrames = std::atoi(next());
        else if (a == "--recon")
            reconPath = next();
        else if (a == "--plain")
            plain = true;
        else if (a == "--verbose")
            verbose = true;
        else
            input = argv[i];
    }
    if (!input || !output) {
        std::fprintf(stderr,
                     "usage: refenc_encode IN.y4m -o OUT.m1v [-b BITRATE] [-g N] [-m M] [--plain] [--threads T] "
                     "[--frames K] [--recon RECON.y4m] [--verbose]\n");
        return 2;
    }
    Y4mReader reader;
    if (!reader.Open(input)) {
        std::fprintf(stderr, "cannot read %s as 4:2:0 y4m\n", input);
        return 1;
    }
    FILE* out = std::fopen(output, "wb");
    FILE* recon = reconPath ? std::fopen(reconPath, "wb") : nullptr;
    if (!out || (reconPath && !recon)) {
        std::fprintf(stderr, "cannot write the output\n");
        return 1;
    }
    if (recon)
        std::fprintf(recon, "YUV4MPEG2 W%d H%d F%d:%d Ip A1:1 C420jpeg\n", reader.width, reader.height, reader.rateNum,
                     reader.rateDen);

    UMC::MPEG2EncoderParams params;
    params.width = reader.width;
    params.height = reader.height;
    params.chromaFormat = 5;
    params.bitRate = bitRate;
    params.frameRate = static_cast<double>(reader.rateNum) / reader.rateDen;
    params.gopLength = N;
    params.refDistance = M;
    params.vbvBufferSize = 20;
    params.streamType = UMC::StreamType::Mpeg1;
    params.threadCount = threads;

    CMPEG12RefEncoder encoder;
    // Flags of 0 ask for no CPU extensions. Flags and thread count are both set before Configure.
    encoder.SetCpuFlags(plain ? 0 : refenc::kCpuAll);
    encoder.SetThreadCount(threads);
    if (encoder.Configure(&params) != CODEC_OK) {
        std::fprintf(stderr, "the encoder refuses these settings\n");
        return 1;
    }
    // Each coded picture, and at the end the sequence end, overwrites this buffer, so its content
    // must be written out before the next call.
    std::vector<uint8_t> buffer(CMPEG12RefEncoder::MaxPictureBytes(reader.width, reader.height));
    std::vector<PlaneSet> unused;
    // Reconstructions come in coding order; the y4m wants display order, so
    // hold them until their turn.
    std::vector<std::vector<uint8_t>> held;
    std::vector<int> heldNumbers;
    // Display number due next in the reconstruction file; numbers must start at 0 and have no
    // gaps, or later pictures stay held.
    int nextDisplay = 0;
    const CMPEG12RefEncoder::Sequence& s = encoder.GetSequence();
    const size_t pictureBytes = static_cast<size_t>(s.width) * s.height * 3 / 2;
    auto emitRecon = [&] {
        if (!recon)
            return;
        const CMPEG12RefEncoder::PictureReport& r = encoder.LastPicture();
        // The copy keeps the picture beyond the next EncodePicture call; the three planes lie one
        // after the other without gaps.
        std::vector<uint8_t> copy(pictureBytes);
        std::memcpy(copy.data(), r.reconstruction.plane[0], static_cast<size_t>(s.width) * s.height);
        std::memcpy(copy.data() + static_cast<size_t>(s.width) * s.height, r.reconstruction.plane[1],
                    static_cast<size_t>(s.chromaWidth) * s.chromaHeight);
        std::memcpy(
            copy.data() + static_cast<size_t>(s.width) * s.height + static_cast<size_t>(s.chromaWidth) * s.chromaHeight,
            r.reconstruction.plane[2], static_cast<size_t>(s.chromaWidth) * s.chromaHeight);
        held.push_back(std::move(copy));
        heldNumbers.push_back(r.displayNumber);
        // One arrival can release several pictures. If display numbers arrive as 0, 3, 1, 2, then
        // 0 and 1 go straight out, 3 waits, and the arrival of 2 writes 2 and then 3.
        for (bool found = true; found;) {
            found = false;
            for (size_t i = 0; i < held.size(); ++i) {
                if (heldNumbers[i] != nextDisplay)
                    continue;
                // These pointers borrow from held[i], so the frame must be written before the
                // erase below.
                PlaneSet planes;
                planes.plane[0] = held[i].data();
                planes.plane[1] = held[i].data() + static_cast<size_t>(s.width) * s.height;
                planes.plane[2] = planes.plane[1] + static_cast<size_t>(s.chromaWidth) * s.chromaHeight;
                WriteY4mFrame(recon, planes, s);
                held.erase(held.begin() + static_cast<ptrdiff_t>(i));
                heldNumbers.erase(heldNumbers.begin() + static_cast<ptrdiff_t>(i));
                ++nextDisplay;
                found = true;
                // The erase has shifted the indices, so the scan starts again from the front.
                break;
            }
        }
    };
    size_t total = 0;
    // Codes one picture and appends it to the output. LastPicture describes the picture just
    // coded, so the report and emitRecon must run before the next call.
    auto encodeOne = [&]() -> bool {
        UMC::MediaData media;
        media.SetBufferPointer(buffer.data(), buffer.size());
        if (encoder.EncodePicture(&media) != CODEC_OK) {
            std::fprintf(stderr, "encoding failed\n");
            return false;
        }
        std::fwrite(buffer.data(), 1, media.GetDataSize(), out);
        total += media.GetDataSize();
        if (verbose) {
            const CMPEG12RefEncoder::PictureReport& r = encoder.LastPicture();
            double q = 0;
            for (int i = 0; i < s.mbCount; ++i)
                q += encoder.Macroblocks()[i].quantScale;
            // The string maps type 1 to I, 2 to P and 3 to B.
            std::fprintf(stderr, "%c %4d %7zu bits target %7lld mean scale %.1f vbv_delay %d\n", " IPB"[r.type],
                         r.displayNumber, media.GetDataSize() * 8,
                         static_cast<long long>(encoder.RateControl().GetState().T), q / s.mbCount, r.vbvDelay);
        }
        emitRecon();
        return true;
    };

    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> frameBytes;
    int stored = 0;
    // The limit is tested first, so no frame beyond it is read.
    while ((maxFrames < 0 || stored < maxFrames) && reader.Read(frameBytes)) {
        UMC::VideoData frame;
        frame.Init(reader.width, reader.height, UMC::YUV420);
        frame.SetBufferPointer(frameBytes.data(), frameBytes.size());
        // frameBytes is overwritten by the next Read, so the store must not depend on it after
        // this call.
        if (encoder.FrameStore().StoreFrame(&frame) != CODEC_OK) {
            std::fprintf(stderr, "cannot store frame %d\n", stored);
            return 1;
        }
        ++stored;
        // The first picture is coded at once; the next may lie M frames later in display order, so
        // it waits until M + 1 frames are stored. With M = 3 and 10 frames, this loop codes 8
        // pictures and leaves 2 for the drain below.
        if ((stored == 1 || stored > M) && !encodeOne())
            return 1;
    }
    if (stored > 0) {
        // The length is known only now; with it the encoder can finish the last group without
        // waiting for more frames.
        encoder.SetFrameLimit(stored);
        while (encoder.PicturesRemaining() > 0)
            if (!encodeOne())
                return 1;
        UMC::MediaData media;
        media.SetBufferPointer(buffer.data(), buffer.size());
        encoder.EncodeSequenceEnd(&media);
        std::fwrite(buffer.data(), 1, media.GetDataSize(), out);
        total += media.GetDataSize();
    }
    // The time covers reading, storing, coding and writing, but not the flush that fclose does.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fclose(out);
    if (recon)
        std::fclose(recon);
    // Bits per second are the bits per frame times the frame rate: 576000 bytes in 100 frames at
    // 25 fps give 1152000. Without frames the rate is printed as 0 instead of dividing by zero.
    std::fprintf(stderr, "encoded %d frames, %zu bytes, %.1f fps, %.0f bit/s\n", stored, total, stored / seconds,
                 stored ? 8.0 * total * params.frameRate / stored : 0.0);
    return 0;
}
