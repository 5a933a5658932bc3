#!/usr/bin/env bash
# install_test.sh BUILD_DIR APP_DIR CC CMAKE: installs the built kit into a
# temporary prefix, checks what was installed, and builds and runs a small C
# program against it with pkg-config and with CMake.
set -euo pipefail
build=$1 app=$2 cc=$3 cmake=$4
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
named=$(grep -rlF "$(cd "$build" && pwd)" "$prefix" || true)
[ -z "$named" ] || fail "installed files name the build tree: $named"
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
"$cc" -std=c11 -Wall -Wextra -Werror -o "$work/app-pc" "$app/app.c" $flags -Wl,-rpath,"$libdir"
"$work/app-pc" || fail "the pkg-config build does not run"

# With find_package(QELKit).
"$cmake" -S "$app" -B "$work/app-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
"$cmake" --build "$work/app-build" >/dev/null
"$work/app-build/app" || fail "the CMake build does not run"
echo "installed kit builds and runs programs"
