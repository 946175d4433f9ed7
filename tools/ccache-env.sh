# Sourced by the build scripts: compile through ccache when it is installed, so
# a tree built again (or a fresh clone in another folder) reuses the objects.
# Paths under the repository are hashed relative to it, the working folder not
# at all; the settings live in this environment only, never in the user's
# ccache configuration.
#   in:  root (the repository)     out: ccache_launcher (CMake arguments, maybe empty)
ccache_launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$root"
    export CCACHE_NOHASHDIR=1
    # JUCE stamps __DATE__/__TIME__ into juce_core; without this it would never be reused.
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-include_file_ctime,include_file_mtime,time_macros}"
    ccache_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
