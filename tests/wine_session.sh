#!/bin/sh
# One wine session for a whole test run of the Windows build.
#   wine_session.sh start   starts the wine server of $WINEPREFIX and wine's
#                           own services, to stay until "stop"
#   wine_session.sh stop    ends that server and everything it runs
# Started by the first run of a program, the server and the services would
# keep that run's standard streams open, so every test waited for them to
# end after the program had; started here, their streams are /dev/null.
set -eu
: "${WINEPREFIX:?the build's wine prefix}"
export WINEPREFIX
case "${1:-}" in
  start)
    # A server left by an aborted run, or by the listing of the unit tests,
    # would hold the streams it was started with.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    # The server needs its prefix's folder; wine fills a new one.
    mkdir -p "$WINEPREFIX"
    # Persistent: it stays while the tests come and go, and ends by itself
    # ten minutes after the last program, should "stop" never run.
    wineserver -p600 </dev/null >/dev/null 2>&1
    # The first program creates the prefix, if it is new, and starts the
    # services.
    wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
