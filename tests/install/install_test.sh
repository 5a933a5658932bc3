#!/usr/bin/env bash
# install_test.sh BUILD_DIR APP_DIR README CC CXX CMAKE [APP_FLAGS]: installs the
# built kit into a temporary prefix, checks what was installed, starts the
# installed device simulator and builds and runs two small programs against
# the kit with pkg-config and with CMake: a C program of the plain libraries
# and QELConfig (with CMake from a C-only project), and a Qt program that runs
# the README's window example (cut out of README). The installed demo must end
# with a message when there is no display. APP_FLAGS are compiler flags the programs need to use this
# build of the kit (its sanitizers).
set -euo pipefail
build=$1 app=$2 readme=$3 cc=$4 cxx=$5 cmake=$6 appflags=${7:-}
# The programs are about installing; leaks are the library tests' business.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
export QEL_ASSIST_KEY=${QEL_ASSIST_KEY:-qel0test1key2abc}
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
prefix=$work/prefix
fail() { echo "FAILED: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libQELClient.so -print -quit)")
[ -n "$libdir" ] && [ -d "$libdir" ] || fail "libQELClient.so not installed"
libs=$(cd "$libdir" && ls libQEL*.so | sed 's/^lib\(.*\)\.so$/\1/' | tr '\n' ' ')
[ "$libs" = "QELAssist QELClient QELConfig QELPlatform QELPlayer QELUi " ] || fail "installed libraries: $libs"

# Versioned names, the symbol version node, and exports: a C library exports
# exactly the functions its installed headers (<name>*.h) declare; QELPlatform
# and QELUi, used by the other libraries in C++, only symbols of their namespaces.
for lib in $libs; do
  so=$libdir/lib$lib.so
  [ -L "$so" ] || fail "lib$lib.so is not a link to the versioned file"
  soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.1" ] || fail "lib$lib.so has SONAME '$soname'"
  node=$(echo "${lib}_1" | tr '[:lower:]' '[:upper:]')
  grep -q "@@$node" <<<"$(readelf --dyn-syms -W "$so")" || fail "lib$lib.so has no version node $node"
  case $lib in
    QELPlatform | QELUi)
      ns="qel::"
      [ "$lib" = QELUi ] && ns="qel::ui::"
      stray=$(nm -DC --defined-only "$so" | awk '$2 != "A"' | cut -d' ' -f3- | sed -E 's/@.*//' |
        sed -E 's/^(typeinfo name for|typeinfo for|vtable for|VTT for|non-virtual thunk to|virtual thunk to|covariant return thunk to|guard variable for) //' |
        grep -v "^$ns" || true)
      [ -z "$stray" ] || fail "lib$lib.so exports symbols outside $ns: $(head -5 <<<"$stray")"
      ;;
    *)
      declared=$(cat "$prefix/include/QELKit/$lib"*.h | tr '\n' ' ' |
        grep -oE 'QEL_CALL[[:space:]]+[A-Za-z0-9_]+[[:space:]]*\(' | sed -E 's/QEL_CALL[[:space:]]+//; s/[[:space:]]*\($//' |
        sort -u)
      [ -n "$declared" ] || fail "the headers of $lib declare no functions"
      exported=$(nm -D --defined-only "$so" | awk '$2 != "A" {sub(/@.*/, "", $3); print $3}' | sort -u)
      extra=$(comm -13 <(echo "$declared") <(echo "$exported"))
      missing=$(comm -23 <(echo "$declared") <(echo "$exported"))
      [ -z "$extra" ] || fail "lib$lib.so exports $(wc -l <<<"$extra") symbols its headers do not declare: $(head -5 <<<"$extra" | tr '\n' ' ')"
      [ -z "$missing" ] || fail "lib$lib.so does not export: $(head -5 <<<"$missing" | tr '\n' ' ')"
      ;;
  esac
done
grep -q " QEL_DVR_InitSDK@@QELCLIENT_1" <<<"$(readelf --dyn-syms -W "$libdir/libQELClient.so")" ||
  fail "QEL_DVR_InitSDK is not exported under QELCLIENT_1"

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
# Programs only: no test program or test helper among the tools.
for f in "$prefix"/bin/*; do
  case $(basename "$f") in
    *test* | *probe*) fail "test helper installed: $f" ;;
  esac
done
[ -x "$prefix/bin/qel-devicesim" ] || fail "qel-devicesim not installed"
[ -x "$prefix/bin/QELDemo" ] || fail "QELDemo not installed"
[ ! -e "$prefix/include/QELKit/qel/socket.h" ] || fail "platform internals installed"

# The installed demo without a display (and without QT_QPA_PLATFORM): it
# answers --help and otherwise says that there is no display, and ends.
for args in --help ""; do
  status=0
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60 "$prefix/bin/QELDemo" $args 2>&1) ||
    status=$?
  [ "$status" -ne 124 ] || fail "QELDemo $args without a display still ran after 60 s"
  if [ -n "$args" ]; then
    [ "$status" -eq 0 ] && grep -q "usage: QELDemo" <<<"$out" || fail "QELDemo --help: status $status: $out"
  else
    [ "$status" -eq 1 ] && grep -q "no display" <<<"$out" || fail "QELDemo without a display: status $status: $out"
  fi
done

# The installed simulator, on free ports, with the media installed beside it.
coproc SIM { exec "$prefix/bin/qel-devicesim" --port 0 --data-port 0 --playback-port 0 --upgrade-port 0 \
  --talk-port 0 --quiet 2>&1; }
sim_pid=$SIM_PID
started=""
while IFS= read -r -t 20 -u "${SIM[0]}" line; do
  case $line in
    *"no sample media"*) fail "the installed simulator finds no media: $line" ;;
    *"command port"*) started=$line; break ;;
  esac
done
[ -n "$started" ] || fail "the installed simulator did not start within 20 s"
port=$(sed -E 's/.*command port [0-9.]+:([0-9]+),.*/\1/' <<<"$started")
data_port=$(sed -E 's/.*, data port ([0-9]+),.*/\1/' <<<"$started")

# The README's window example, cut out of the README as it stands.
awk '/<!-- window example -->/ {take = 1; next} take && /^```/ {if (inside) exit; inside = 1; next}
     take && inside {print}' "$readme" >"$work/readme_window_example.h"
grep -q "ShowLive" "$work/readme_window_example.h" || fail "README has no window example"

# With pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
flags=$(pkg-config --cflags --libs QELClient QELAssist QELPlayer QELConfig)
"$cc" -std=c11 -Wall -Wextra -Werror $appflags -o "$work/app-pc" "$app/app.c" $flags -Wl,-rpath,"$libdir"
"$work/app-pc" "$port" || fail "the pkg-config build does not run"
flags=$(pkg-config --cflags --libs QELClient QELPlatform QELUi)
"$cxx" -std=c++17 -fPIC -Wall -Wextra -Werror $appflags -I"$work" -o "$work/window-app-pc" "$app/window_app.cpp" \
  $flags -Wl,-rpath,"$libdir"
"$work/window-app-pc" "$port" "$data_port" || fail "the pkg-config build of the window example does not run"

# With find_package(QELKit): the C program from a project that enables C only.
"$cmake" -S "$app/c_app" -B "$work/c-app-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$appflags" -DCMAKE_EXE_LINKER_FLAGS="$appflags" \
  >"$work/c-app-cmake.log" 2>&1 || fail "find_package(QELKit) from a C project: $(cat "$work/c-app-cmake.log")"
"$cmake" --build "$work/c-app-build" >/dev/null
"$work/c-app-build/app" "$port" || fail "the CMake build does not run"
"$cmake" -S "$app" -B "$work/app-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DREADME_EXAMPLE_DIR="$work" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="$appflags" -DCMAKE_EXE_LINKER_FLAGS="$appflags" >/dev/null
"$cmake" --build "$work/app-build" >/dev/null
"$work/app-build/window_app" "$port" "$data_port" || fail "the CMake build of the window example does not run"
echo "installed kit builds and runs programs"
