// Writes a copy of an MPEG-2 elementary stream with closed captions inserted,
// for the tool's caption test: pop-on TEXT, then roll-up TEXT2, one field-1
// pair a picture from the first picture on, as A/53 cc_data or as DVD group
// user data.
//   caption_stream_maker IN.m2v OUT.m2v a53|dvd TEXT TEXT2
#include <cstdio>
#include <fstream>
#include <string>

#include "support/caption_stream.h"
#include "support/test_data.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: caption_stream_maker IN.m2v OUT.m2v a53|dvd TEXT TEXT2\n");
        return 2;
    }
    const std::vector<uint8_t> es = test::ReadFile(argv[1]);
    if (es.empty()) {
        std::fprintf(stderr, "caption_stream_maker: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string carriage = argv[3];
    std::vector<test::CcPair> pairs = test::PopOnCaption(argv[4]);
    const std::vector<test::CcPair> rollUp = test::RollUpCaption(argv[5]);
    pairs.insert(pairs.end(), rollUp.begin(), rollUp.end());
    size_t pictures = 0;
    for (size_t i = 0; i + 3 < es.size(); ++i)
        pictures += es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0;
    if (pairs.size() > pictures) {
        std::fprintf(stderr, "caption_stream_maker: %zu pairs do not fit in %zu pictures\n", pairs.size(), pictures);
        return 1;
    }
    const test::CaptionScript script = test::ScheduleField1(pairs, pictures);
    const std::vector<uint8_t> captioned =
        carriage == "dvd" ? test::InsertDvdCaptions(es, script) : test::InsertA53Captions(es, script);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(captioned.data()), static_cast<std::streamsize>(captioned.size()));
    if (!out.good()) {
        std::fprintf(stderr, "caption_stream_maker: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
