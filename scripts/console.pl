#!/usr/bin/perl
# Prints a running game's log lines as "CHANNEL<tab>line", read from its console
# port. Usage: console.pl PORT [SECONDS]: tries to connect for up to SECONDS
# (default 30), then prints until the game closes the connection.
# A chunk is a 32-bit big-endian kind and length, then the channel and the line,
# each a 32-bit big-endian length and its bytes.
use strict;
use warnings;
use IO::Socket::INET;

my $port = shift // 20249;
my $patience = shift // 30;
$| = 1;

my $socket;
for (my $waited = 0; !$socket && $waited < $patience * 10; ++$waited) {
    $socket = IO::Socket::INET->new(PeerAddr => '127.0.0.1', PeerPort => $port, Proto => 'tcp');
    select(undef, undef, undef, 0.1) unless $socket;
}
die "console.pl: no game answered on 127.0.0.1:$port\n" unless $socket;

my $log_line = 0;
my $pending = '';
while (sysread($socket, my $bytes, 65536)) {
    $pending .= $bytes;
    while (length($pending) >= 8) {
        my ($kind, $length) = unpack('N N', $pending);
        last if length($pending) < 8 + $length;
        my $body = substr($pending, 8, $length);
        substr($pending, 0, 8 + $length) = '';
        next unless $kind == $log_line && $length >= 8;
        my $channel_length = unpack('N', $body);
        next if $channel_length + 8 > $length;
        my $channel = substr($body, 4, $channel_length);
        my $line = substr($body, 8 + $channel_length, unpack('N', substr($body, 4 + $channel_length, 4)));
        $line =~ s/\n+\z//;
        print "$channel\t$line\n";
    }
}
