#!/bin/sh
# Runs a test in a user and mount namespace of its own, where it may mount small file systems
# without touching the machine's. Where such namespaces are not allowed it runs as it is, and
# its mounting cases skip (or mount for real when run as root).
if unshare --map-root-user --mount true 2>/dev/null; then
    exec unshare --map-root-user --mount "$@"
fi
exec "$@"
