#!/usr/bin/perl
# What an MPEG-1/2 video elementary stream's headers say, one "name=value" a
# line, read from the start codes as ISO/IEC 13818-2 lays them out (a parser
# independent of the encoder's, for the tool tests):
#   mpeg_stream_facts.pl STREAM
# width, height, aspect (aspect_ratio_information), frame_rate_code, bit_rate
# (bit/s), vbv_buffer_size, mpeg2 (a sequence extension follows the header),
# progressive_sequence, sequence_headers, pictures, coding_order (I, P, B in
# coding order), qscale_I/P/B (the quantiser_scale_code of every picture's
# first slice, the distinct values), top_field_first (the distinct values),
# sequence_end (the stream ends with sequence_end_code).
use strict;
use warnings;

my $path = shift or die "usage: mpeg_stream_facts.pl STREAM\n";
open(my $in, '<:raw', $path) or die "cannot open $path: $!\n";
my $es = do { local $/; <$in> };
close($in);

my %facts = (sequence_headers => 0, pictures => 0, coding_order => '', mpeg2 => 0);
my (%qscale, %tff);
my ($type, $sliceSeen, $afterSequence) = ('', 1, 0);
my @types = ('?', 'I', 'P', 'B', 'D', '?', '?', '?');

while ($es =~ /\x00\x00\x01(.)/gs) {
    my $code = ord($1);
    my $at = pos($es);
    my @b = map { ord } split //, substr($es, $at, 8);
    push @b, 0 while @b < 8;
    if ($code == 0xB3) {
        $facts{sequence_headers}++;
        if ($facts{sequence_headers} == 1) {
            $facts{width} = ($b[0] << 4) | ($b[1] >> 4);
            $facts{height} = (($b[1] & 0xF) << 8) | $b[2];
            $facts{aspect} = $b[3] >> 4;
            $facts{frame_rate_code} = $b[3] & 0xF;
            $facts{bit_rate_value} = ($b[4] << 10) | ($b[5] << 2) | ($b[6] >> 6);
            $facts{vbv_buffer_size} = (($b[6] & 0x1F) << 5) | ($b[7] >> 3);
            $afterSequence = 1;
        }
    } elsif ($code == 0xB5) {
        my $id = $b[0] >> 4;
        if ($id == 1 && $afterSequence) {
            $facts{mpeg2} = 1;
            $facts{progressive_sequence} = ($b[1] >> 3) & 1;
            $facts{width} |= ((($b[1] & 1) << 1) | ($b[2] >> 7)) << 12;
            $facts{height} |= (($b[2] >> 5) & 3) << 12;
            $facts{bit_rate_extension} = (($b[2] & 0x1F) << 7) | ($b[3] >> 1);
            $facts{vbv_buffer_size} |= $b[4] << 10;
        } elsif ($id == 8) {
            $tff{$b[3] >> 7} = 1;
        }
        $afterSequence = 0 if $id != 1 && $id != 2;
    } elsif ($code == 0x00) {
        $facts{pictures}++;
        $type = $types[($b[1] >> 3) & 7];
        $facts{coding_order} .= $type;
        $sliceSeen = 0;
        $afterSequence = 0;
    } elsif ($code >= 0x01 && $code <= 0xAF) {
        $qscale{$type}{$b[0] >> 3} = 1 unless $sliceSeen;
        $sliceSeen = 1;
    } elsif ($code == 0xB8) {
        $afterSequence = 0;
    }
}

my $rate = $facts{bit_rate_value} // 0;
$rate |= ($facts{bit_rate_extension} // 0) << 18;
$facts{bit_rate} = $rate * 400;
delete @facts{qw(bit_rate_value bit_rate_extension)};
$facts{progressive_sequence} //= 1;
$facts{sequence_end} = substr($es, -4) eq "\x00\x00\x01\xB7" ? 1 : 0;
$facts{top_field_first} = join(',', sort keys %tff);
for my $t (qw(I P B)) {
    $facts{"qscale_$t"} = join(',', sort { $a <=> $b } keys %{ $qscale{$t} // {} });
}
print "$_=$facts{$_}\n" for sort keys %facts;
