# Shared set-up of the build scripts: the cache folder outside the clone and
# ccache in it, so that rebuilds on the same machine are quick.
VELKARO_CACHE=${VELKARO_CACHE:-$HOME/.cache/velkaro}
export VELKARO_CACHE
mkdir -p "$VELKARO_CACHE"
if command -v ccache >/dev/null 2>&1; then
  export VELKARO_CCACHE=ccache
  export CCACHE_DIR="$VELKARO_CACHE/ccache"
  # Paths below the clone are hashed relative to it, and the working folder
  # is left out of the hash (it only names the clone in the debug info), so
  # that a fresh clone elsewhere reuses what an earlier one compiled. The
  # precompiled header is hashed by its content, which a cached compile of
  # it restores byte for byte.
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  # A miss is looked up by the dependency list the compiler writes anyway
  # (-MD), not by running the preprocessor first: preprocessing a file whose
  # precompiled header holds Asio and spdlog costs nearly as much as
  # compiling it, so without this a build from an empty cache took about 60%
  # longer than one without ccache. Hits are found as before.
  export CCACHE_DEPEND=1
  # Every compile includes the precompiled header (about 100 MB in the
  # sanitizer trees), and ccache hashes each include on each lookup. Keeping
  # the hashes by inode hashes it once per build: a hit of a sanitized
  # object fell from about 1.9 s to 0.45 s.
  export CCACHE_INODECACHE=1
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
fi
JOBS=${JOBS:-$(nproc)}
