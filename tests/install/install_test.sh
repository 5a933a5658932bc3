#!/usr/bin/env bash
# install_test.sh BUILD_DIR APP_DIR CC CMAKE [APP_FLAGS]: installs the built kit
# into a temporary prefix, checks what was installed, and builds and runs a small
# C program against it with pkg-config and with CMake. APP_FLAGS are compiler
# flags the program needs to use this build of the kit (its sanitizers).
set -euo pipefail
build=$1 app=$2 cc=$3 cmake=$4 appflags=${5:-}
# The program is about installing; leaks are the library tests' business.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAILED: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libQELClient.so -print -quit)")
[ -n "$libdir" ] && [ -d "$libdir" ] || fail "libQELClient.so not installed"

# Versioned names, the symbol version node, no path into the build tree.
for lib in QELClient QELAssist QELPlayer QELPlatform; do
  [ -L "$libdir/lib$lib.so" ] || fail "lib$lib.so is not a link to the versioned file"
  soname=$(readelf -d "$libdir/lib$lib.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.1" ] || fail "lib$lib.so has SONAME '$soname'"
  node=$(echo "${lib}_1" | tr '[:lower:]' '[:upper:]')
  symbols=$(readelf --dyn-syms -W "$libdir/lib$lib.so")
  grep -q "@@$node" <<<"$symbols" || fail "lib$lib.so has no version node $node"
done
# Run paths of the installed programs and libraries, and the text files
# (headers, CMake package, pkg-config), never name the build tree. (Debug
# information may, as it names the sources a debugger shows.)
tree=$(cd "$build" && pwd)
while IFS= read -r -d '' f; do
  if head -c 4 "$f" | grep -q "ELF"; then
    runpath=$(readelf -d "$f" | grep -E "RUNPATH|RPATH" || true)
    if grep -qF "$tree" <<<"$runpath"; then fail "$f has a run path into the build tree: $runpath"; fi
  elif grep -qF "$tree" "$f"; then
    fail "$f names the build tree"
  fi
done < <(find "$prefix" -type f -print0)
symbols=$(readelf --dyn-syms -W "$libdir/libQELClient.so")
grep -q " QEL_DVR_InitSDK@@QELCLIENT_1" <<<"$symbols" || fail "QEL_DVR_InitSDK is not exported under QELCLIENT_1"
# Programs only: no test program or test helper among the tools.
for f in "$prefix"/bin/*; do
  case $(basename "$f") in
    *test* | *probe*) fail "test helper installed: $f" ;;
  esac
done
[ -x "$prefix/bin/qel-devicesim" ] || fail "qel-devicesim not installed"
[ ! -e "$prefix/include/QELKit/qel/socket.h" ] || fail "platform internals installed"

# With pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
flags=$(pkg-config --cflags --libs QELClient QELAssist QELPlayer)
"$cc" -std=c11 -Wall -Wextra -Werror $appflags -o "$work/app-pc" "$app/app.c" $flags -Wl,-rpath,"$libdir"
"$work/app-pc" || fail "the pkg-config build does not run"

# With find_package(QELKit).
"$cmake" -S "$app" -B "$work/app-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$appflags" -DCMAKE_EXE_LINKER_FLAGS="$appflags" >/dev/null
"$cmake" --build "$work/app-build" >/dev/null
"$work/app-build/app" || fail "the CMake build does not run"
echo "installed kit builds and runs programs"
