#!/bin/sh
# Stand-in carried in place of zentriupdate until that program builds.
echo "ERROR: this build carries no zentriupdate; configure it with -DZS_CARRIED_ZENTRIUPDATE_TARGET=zentriupdate or -DZS_CARRIED_ZENTRIUPDATE=<path of the executable>" >&2
exit 1
