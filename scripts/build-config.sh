# Sourced by scripts/run-sample.sh and scripts/test.sh: how the project's own commands
# configure a build folder, and the one configuration of build/ that both give it, so that
# whichever runs second builds only what the first did not build (after the sample and the
# sandbox, the tests, the benchmarks and the fuzz targets) and never the library again.
# Needs `root`, the source tree.
# configure_build DIR [CMAKE-ARGUMENT...]: configures DIR with the project's settings and the
#   arguments.
# everything: the arguments that build every part (tests, benchmarks, examples).
# build_tree_options: the arguments of build/ (RelWithDebInfo, no sanitizer, everything).

# The compiler cache makes a second run cheap (it is in the package list).
compiler_launcher=()
if command -v ccache > /dev/null; then
  compiler_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

configure_build() {
  local dir=$1
  shift
  # Warnings stop the project's own builds; a user's build of the library does not stop at
  # a warning that a newer compiler finds.
  cmake -S "$root" -B "$dir" -DZTK_WERROR=ON "${compiler_launcher[@]}" "$@"
}

# Whatever an earlier configuration of a folder chose, everything is built in it.
everything=(-DZTK_BUILD_TESTS=ON -DZTK_BUILD_BENCH=ON -DZTK_BUILD_EXAMPLES=ON)
build_tree_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZTK_SANITIZE= "${everything[@]}" -DZTK_BUILD_SANDBOX=ON)
