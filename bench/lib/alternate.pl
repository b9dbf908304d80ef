#!/usr/bin/perl
# Times whole commands from outside, start-up included, in turn: each round
# runs A, then B (then C ...), so that a machine whose speed drifts (other
# builds starting and stopping) slows all of them alike. WARMUP rounds are run
# and not counted (they also bring the input files into the page cache).
#
#   alternate.pl [--runs N] [--warmup W] [--log FILE] -- A [ARG...] -- B [ARG...] [-- ...]
#
# Prints one line per command, in the order given:
#   INDEX MEDIAN MIN MAX RATIO CPU
# wall seconds (median, min, max over the rounds), RATIO the median over the
# rounds of this command's time divided by the first command's in the same
# round, CPU the median user + system seconds of the command and its children.
# Commands run without a shell, standard input from /dev/null, their output
# appended to LOG (default: thrown away). A command that fails ends the
# timing with status 1, after the tail of LOG.
use strict;
use warnings;
use POSIX qw(:sys_wait_h);
use Time::HiRes qw(clock_gettime CLOCK_MONOTONIC);

my ($runs, $warmup, $log) = (5, 1, '/dev/null');
while (@ARGV && $ARGV[0] ne '--') {
    my $option = shift @ARGV;
    if ($option eq '--runs') { $runs = shift @ARGV; }
    elsif ($option eq '--warmup') { $warmup = shift @ARGV; }
    elsif ($option eq '--log') { $log = shift @ARGV; }
    else { die "alternate.pl: unknown option $option\n"; }
}
die "alternate.pl: --runs takes 1 or more\n" unless defined $runs && $runs =~ /^\d+$/ && $runs >= 1;
die "alternate.pl: --warmup takes 0 or more\n" unless defined $warmup && $warmup =~ /^\d+$/;

my @commands;
for my $word (@ARGV) {
    if ($word eq '--') { push @commands, []; }
    else { push @{ $commands[-1] }, $word; }
}
@commands = grep { @$_ } @commands;
die "alternate.pl: no command given\n" unless @commands;

sub tail_of_log {
    return if $log eq '/dev/null';
    open(my $in, '<', $log) or return;
    my @lines = <$in>;
    print STDERR @lines[ ($#lines > 20 ? $#lines - 20 : 0) .. $#lines ];
}

# One run: wall and CPU seconds of the command.
sub run_once {
    my ($command) = @_;
    my @before = times;
    my $start = clock_gettime(CLOCK_MONOTONIC);
    my $pid = fork();
    die "alternate.pl: cannot fork: $!\n" unless defined $pid;
    if ($pid == 0) {
        open(STDIN, '<', '/dev/null');
        open(STDOUT, '>>', $log) or POSIX::_exit(126);
        open(STDERR, '>&', \*STDOUT);
        { no warnings 'exec'; exec { $command->[0] } @$command; }
        print STDERR "alternate.pl: cannot run $command->[0]: $!\n";
        POSIX::_exit(127);
    }
    waitpid($pid, 0);
    my $status = $?;
    my $wall = clock_gettime(CLOCK_MONOTONIC) - $start;
    my @after = times;
    if ($status != 0) {
        tail_of_log();
        print STDERR "alternate.pl: '@$command' failed (status " . ($status >> 8) . ", signal " . ($status & 127) . ")\n";
        exit 1;
    }
    return ($wall, ($after[2] - $before[2]) + ($after[3] - $before[3]));
}

sub median {
    my @sorted = sort { $a <=> $b } @_;
    my $n = @sorted;
    return $n % 2 ? $sorted[ ($n - 1) / 2 ] : ($sorted[ $n / 2 - 1 ] + $sorted[ $n / 2 ]) / 2;
}

my (@wall, @cpu, @ratio);
for my $round (1 .. $warmup + $runs) {
    my @times;
    for my $i (0 .. $#commands) {
        my ($w, $c) = run_once($commands[$i]);
        push @times, [ $w, $c ];
    }
    next if $round <= $warmup;
    for my $i (0 .. $#commands) {
        push @{ $wall[$i] }, $times[$i][0];
        push @{ $cpu[$i] }, $times[$i][1];
        push @{ $ratio[$i] }, $times[0][0] > 0 ? $times[$i][0] / $times[0][0] : 0;
    }
}
for my $i (0 .. $#commands) {
    my @w = sort { $a <=> $b } @{ $wall[$i] };
    printf "%d %.4f %.4f %.4f %.4f %.3f\n", $i, median(@w), $w[0], $w[-1], median(@{ $ratio[$i] }), median(@{ $cpu[$i] });
}
