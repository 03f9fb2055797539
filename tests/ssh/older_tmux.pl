#!/bin/sh
# Perl runs with its locale warning off: a real tmux says nothing of a locale that is not
# generated (an SSH login from a Mac sends one), so neither may its stand-in.
PERL_BADLANG=0 exec perl -x "$0" "$@"
#!perl
# A stand-in for an older tmux: the "tmux" on the PATH of the SSH test account that has
# one, and the tmux program of local tests that give it to the injector. It runs the real
# tmux (the first "tmux" on the PATH outside its own folder) with its arguments changed
# the way an older release would read them:
#
# - the file "version" beside it, when there is one, holds the version it reports, for
#   "-V" and for "#{version}";
# - each line of the file "unknown" beside it names a format operator and what this tmux
#   does with it: "&& nothing" expands every "#{&&:...}" to nothing, as a tmux that looks
#   the unknown text up as a variable does; "== text" passes every "#{==:...}" through as
#   text, untouched;
# - each line of the file "gone" beside it names a tmux command before which the default
#   server is killed, as when that server is killed, or killed and started again, between
#   two commands of one script: the named command then finds no server.
#
# A real older tmux differs in more than these: in the commands and options it knows, in
# how it quotes and parses commands, and in what it prints when it refuses one.
use strict;
use warnings;
use File::Basename qw(dirname);
use Cwd qw(abs_path);

my $here = dirname(abs_path($0));

sub first_line {
  my ($path) = @_;
  open(my $file, '<', $path) or return undef;
  my $line = <$file>;
  close($file);
  return undef unless defined $line;
  chomp $line;
  return $line;
}

my $version = first_line("$here/version");
my @unknown;
if (open(my $file, '<', "$here/unknown")) {
  while (my $line = <$file>) {
    chomp $line;
    my ($operator, $way) = split(/ /, $line, 2);
    push @unknown, [$operator, $way] if defined $way;
  }
  close($file);
}

my %gone;
if (open(my $file, '<', "$here/gone")) {
  while (my $line = <$file>) {
    chomp $line;
    $gone{$line} = 1 if $line ne '';
  }
  close($file);
}

my $real;
for my $folder (split(/:/, $ENV{PATH} // '')) {
  next if $folder eq '';
  my $absolute = abs_path($folder);
  next if !defined $absolute || $absolute eq $here;
  if (-x "$folder/tmux") {
    $real = "$folder/tmux";
    last;
  }
}
die "older_tmux: no real tmux on the PATH\n" unless defined $real;

if (defined $version && grep { $_ eq '-V' } @ARGV) {
  print "tmux $version\n";
  exit 0;
}

# A format in braces, with the formats nested in it.
my $nested = qr/(?<braces>\{(?:[^{}]++|(?&braces))*\})/;

# The text as tmux 3.3a prints it literally: every "#", "," and "}" escaped.
sub as_text {
  my ($text) = @_;
  $text =~ s/([#,}])/#$1/g;
  return $text;
}

my %way = map { $_->[0] => $_->[1] } @unknown;
# One pass, outermost first: what is passed through as text is not read again.
my $operators = join('|', map { quotemeta } keys %way);
my @args;
for my $arg (@ARGV) {
  if ($operators ne '') {
    $arg =~ s/(#\{($operators):(?:[^{}]++|$nested)*\})/$way{$2} eq 'text' ? as_text($1) : ''/ge;
  }
  $arg =~ s/#\{version\}/$version/g if defined $version;
  push @args, $arg;
}
system($real, 'kill-server') if grep { $gone{$_} } @ARGV;
exec($real, @args) or die "older_tmux: cannot run $real: $!\n";
