#!/bin/sh
# Stand-in carried in place of deno by builds configured without one.
echo "ERROR: this build carries no deno; configure it with -DZS_CARRIED_DENO=<path of the executable>" >&2
exit 1
