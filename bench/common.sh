# Sourced by the bench scripts: here, the checkout; build, the build folder,
# $LUMENO_BUILD_DIR when set (relative to the checkout), as scripts/build.sh
# places it.
here=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMENO_BUILD_DIR:-build}
case $build in
  /*) ;;
  *) build=$here/$build ;;
esac
