/*
 * Encodes thirty 176x144 frames with rate control mode 3 and prints one line per picture: its
 * size, type, first slice's quantiser and start time.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include "encoder_harness.h"
TEST(Dump, Write) {
    auto r = test::Mpeg2Record(176, 144);
    r.rateControlMode = 3; r.bitRate = 15000000; r.vbvBufferSize = 112; r.vbrQuantiser[0]=2; r.vbrQuantiser[1]=3; r.vbrQuantiser[2]=4;
    auto coded = test::Encode(r, test::Frames(30));
    for (auto& c : coded) { auto p = test::ParsePicture(c.bytes); printf("%zu type %d q %d start %.3f\n", c.bytes.size(), c.type, p.sliceQuantisers[0], c.start); }
}
