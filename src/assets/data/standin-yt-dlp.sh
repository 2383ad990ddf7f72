#!/bin/sh
# Stand-in carried in place of yt-dlp by builds configured without one.
echo "ERROR: this build carries no yt-dlp; configure it with -DZS_CARRIED_YTDLP=<path of the executable>" >&2
exit 1
