#!/bin/sh
# The strip that the packages' install runs: as Debian's dh_strip does, without the compiler's
# identification (.comment) and the notes section, which nothing reads at run time.
exec strip --remove-section=.comment --remove-section=.note "$@"
