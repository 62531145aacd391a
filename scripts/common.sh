# Shared set-up of the build scripts: the cache folder outside the clone and
# ccache in it, so that rebuilds on the same machine are quick.
VELKARO_CACHE=${VELKARO_CACHE:-$HOME/.cache/velkaro}
export VELKARO_CACHE
mkdir -p "$VELKARO_CACHE"
if command -v ccache >/dev/null 2>&1; then
  export VELKARO_CCACHE=ccache
  export CCACHE_DIR="$VELKARO_CACHE/ccache"
  # Paths below the clone are hashed relative to it, so that two clones on
  # one machine share the cache.
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
fi
JOBS=${JOBS:-$(nproc)}
