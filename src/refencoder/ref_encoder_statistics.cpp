/*
 * Writes text reports on a coded picture to the statistics sink. ReportPictureQuality compares the
 * source with the reconstruction plane by plane, while ReportPictureStatistics summarises the
 * macroblock records and draws them as two maps. Both return at once when there is no sink, and
 * both send their output through Print.
 */
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "refencoder/mpeg12_ref_encoder.h"

// Uses the sink without a null check, so callers test it first. Text beyond 511 characters is cut
// off.
void CMPEG12RefEncoderStatistics::Print(const char* format, ...) const {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    statisticsSink->Write(line);
}

void CMPEG12RefEncoderStatistics::ReportPictureQuality(const PlaneSet& source, const PlaneSet& reconstruction) const {
    if (!statisticsSink)
        return;
    const CMPEG12RefEncoder::Sequence& s = encoder->seq;
    static const char* const kNames[3] = {"Y", "U", "V"};
    for (int p = 0; p < 3; ++p) {
        // Only the displayed area is measured, while pitch steps by the stored line width, so
        // padding at the right and bottom does not affect the figures.
        const int32_t w = p == 0 ? s.horizontalSize : s.horizontalSize / 2;
        const int32_t h = p == 0 ? s.verticalSize : s.verticalSize / 2;
        const ptrdiff_t pitch = p == 0 ? s.width : s.chromaWidth;
        double sum = 0.0, squares = 0.0, error = 0.0;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const double a = source.plane[p][y * pitch + x], b = reconstruction.plane[p][y * pitch + x];
                sum += a;
                squares += a * a;
                error += (a - b) * (a - b);
            }
        }
        const double n = static_cast<double>(w) * static_cast<double>(h);
        // Mean of the squares minus the square of the mean, which needs only one pass over the
        // plane.
        const double variance = n > 0 ? squares / n - (sum / n) * (sum / n) : 0.0;
        double e = n > 0 ? error / n : 0.0;
        // Identical planes would otherwise divide by zero; with this floor they report about 128
        // dB.
        if (e == 0.0)
            e = 1e-8;
        Print("%s: variance=%4.4g, MSE=%3.3g (%3.3g dB), SNR=%3.3g dB\n", kNames[p], variance, e,
              10.0 * std::log10(255.0 * 255.0 / e), 10.0 * std::log10(variance / e));
    }
}

void CMPEG12RefEncoderStatistics::ReportPictureStatistics() const {
    if (!statisticsSink)
        return;
    const CMPEG12RefEncoder::Sequence& s = encoder->seq;
    const MacroblockInfo* mbs = encoder->macroblocks.get();
    int32_t skipped = 0, intra = 0, notCoded = 0, codedBlocks = 0, forward = 0, backward = 0, interpolated = 0;
    for (int32_t i = 0; i < s.mbCount; ++i) {
        const MacroblockInfo& mb = mbs[i];
        // The first match counts, so a skipped macroblock is never also counted as intra or not
        // coded. Predicted macroblocks with MB_PATTERN fall into none of the three.
        if (mb.skipped)
            ++skipped;
        else if (mb.type & MB_INTRA)
            ++intra;
        else if (!(mb.type & MB_PATTERN))
            ++notCoded;
        for (int b = 0; b < 6; ++b)
            codedBlocks += (mb.cbp >> b) & 1;
        // Independent of the chain above: a skipped macroblock with a direction bit is counted
        // here too. Comparing both bits at once keeps interpolated macroblocks out of the forward
        // and backward counts.
        const int32_t directions = mb.type & (MB_FORWARD | MB_BACKWARD);
        forward += directions == MB_FORWARD;
        backward += directions == MB_BACKWARD;
        interpolated += directions == (MB_FORWARD | MB_BACKWARD);
    }
    const double all = s.mbCount, blocks = 6.0 * s.mbCount;
    Print("\npicture statistics:\n");
    Print(" # of intra coded macroblocks:  %4d (%.1f%%)\n", intra, 100.0 * intra / all);
    Print(" # of coded blocks:             %4d (%.1f%%)\n", codedBlocks, 100.0 * codedBlocks / blocks);
    Print(" # of not coded macroblocks:    %4d (%.1f%%)\n", notCoded, 100.0 * notCoded / all);
    Print(" # of skipped macroblocks:      %4d (%.1f%%)\n", skipped, 100.0 * skipped / all);
    Print(" # of forw. pred. macroblocks:  %4d (%.1f%%)\n", forward, 100.0 * forward / all);
    Print(" # of backw. pred. macroblocks: %4d (%.1f%%)\n", backward, 100.0 * backward / all);
    Print(" # of interpolated macroblocks: %4d (%.1f%%)\n", interpolated, 100.0 * interpolated / all);

    Print("\nmacroblock_type map:\n");
    for (int32_t row = 0; row < s.mbHeight; ++row) {
        for (int32_t column = 0; column < s.mbWidth; ++column) {
            const MacroblockInfo& mb = mbs[row * s.mbWidth + column];
            char letter;
            // Order matters: skipped comes before the type bits, and both directions before either
            // one. '0' is left for predicted macroblocks without a direction, such as those the
            // estimator gives type 0 in P pictures.
            if (mb.skipped)
                letter = 'S';
            else if (mb.type & MB_INTRA)
                letter = 'I';
            else if ((mb.type & (MB_FORWARD | MB_BACKWARD)) == (MB_FORWARD | MB_BACKWARD))
                letter = 'D';
            else if (mb.type & MB_FORWARD)
                letter = 'F';
            else if (mb.type & MB_BACKWARD)
                letter = 'B';
            else
                letter = '0';
            // MB_QUANT hides the other marks; 'N' means neither intra nor any coded pattern. A
            // forward macroblock with a new scale shows as "FQ".
            const char mark = (mb.type & MB_QUANT) ? 'Q' : ((mb.type & (MB_INTRA | MB_PATTERN)) ? ' ' : 'N');
            Print("%c%c ", letter, mark);
        }
        Print("\n");
    }

    Print("\nmquant map:\n");
    for (int32_t row = 0; row < s.mbHeight; ++row) {
        for (int32_t column = 0; column < s.mbWidth; ++column) {
            const int32_t index = row * s.mbWidth + column;
            // A scale equal to its left neighbour's is left blank, so changes stand out: 20, 20,
            // 24 prints 20, a gap, then 24. The first column is always printed.
            if (column > 0 && mbs[index].quantScale == mbs[index - 1].quantScale)
                Print("   ");
            else
                Print("%3d", mbs[index].quantScale);
        }
        Print("\n");
    }
}
