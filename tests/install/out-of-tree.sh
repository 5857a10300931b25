#!/bin/bash
# Installs this build into a staging prefix, builds an application and its tests from its own
# folder with find_package(Kexalo) against it, runs the tests, then starts it and walks its flow
# over HTTP as a browser would.
# Usage: out-of-tree.sh <build folder> <application source folder>
set -euo pipefail
Build=$1
App=$2
Work=$(mktemp -d)
Pid=""
cleanup() {
  [ -n "$Pid" ] && kill -TERM "$Pid" 2>/dev/null && wait "$Pid" 2>/dev/null || true
  rm -rf "$Work"
}
trap cleanup EXIT

cmake --install "$Build" --prefix "$Work/stage" >/dev/null
for F in lib/cmake/Kexalo/KexaloConfig.cmake include/kexalo/core/KXClasses.h include/kexalo/SkStrUtils.h \
         include/kexalo/KXStartupCheck.h share/kexalo/scripts/KXCommon.js share/kexalo/gfx/loading.gif \
         lib/cmake/Kexalo/KexaloTestSupportTargets.cmake include/kexalo/testsupport/KXScriptPlayer.h; do
  [ -e "$Work/stage/$F" ] || { echo "not installed: $F"; exit 1; }
done

Launcher=()
command -v ccache >/dev/null && Launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$App" -B "$Work/app" -DCMAKE_PREFIX_PATH="$Work/stage" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DBUILD_TESTING=ON "${Launcher[@]}" >"$Work/configure.log"
grep -q "no test helpers here" "$Work/configure.log" && { echo "the test helpers were not found:"; cat "$Work/configure.log"; exit 1; }
cmake --build "$Work/app" -j2 --target hello hello_tests >/dev/null
ctest --test-dir "$Work/app" --output-on-failure >"$Work/ctest.log" 2>&1 || { echo "the application's tests failed:"; cat "$Work/ctest.log"; exit 1; }
grep -q "100% tests passed" "$Work/ctest.log" || { cat "$Work/ctest.log"; exit 1; }

"$Work/app/hello" --headless --port=0 >"$Work/log" 2>&1 &
Pid=$!
Port=""
for _ in $(seq 100); do
  Port=$(sed -n 's/.*HTTP Port: \([0-9]*\).*/\1/p' "$Work/log" | head -1)
  [ -n "$Port" ] && break
  sleep 0.1
done
[ -n "$Port" ] || { echo "the application did not start:"; cat "$Work/log"; exit 1; }

UA="Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36"
Base="http://127.0.0.1:$Port"
post() { curl -sS -A "$UA" --data "$2" "$Base$1"; }

Probe=$(curl -sS -A "$UA" "$Base/")
Sid=$(grep -o 'KX_SessionID_" value="[a-z0-9]*"' <<<"$Probe" | sed 's/.*value="\(.*\)"/\1/')
[ ${#Sid} -eq 28 ] || { echo "no session id in the start page:"; echo "$Probe"; exit 1; }
Page=$(post "/EXEC/0/$Sid" "KX_width=800&KX_height=600&KX_SessionID_=$Sid&KX_TrackID_=0")
grep -q 'name="NAMEEDIT"' <<<"$Page" || { echo "no main form:"; echo "$Page"; exit 1; }
Page=$(post "/EXEC/1/$Sid" "NAMEEDIT=World&KX_Action=GREETBUTTON&KX_ActionParam=&KX_SessionID_=$Sid&KX_TrackID_=1")
grep -q 'Hello, World!' <<<"$Page" || { echo "no greeting:"; echo "$Page"; exit 1; }
Page=$(post "/EXEC/2/$Sid" "KX_Action=ABOUTBUTTON&KX_ActionParam=&KX_SessionID_=$Sid&KX_TrackID_=2")
grep -q 'A Kexalo application.' <<<"$Page" || { echo "no about form:"; echo "$Page"; exit 1; }
Page=$(post "/EXEC/3/$Sid" "KX_Action=BACKBUTTON&KX_ActionParam=&KX_SessionID_=$Sid&KX_TrackID_=3")
grep -q 'Hello, World!' <<<"$Page" || { echo "back did not return to the greeting:"; echo "$Page"; exit 1; }

kill -TERM "$Pid"
wait "$Pid"
Pid=""
echo "hello and its tests built out of tree against $Work/stage; the tests passed and it answered its flow on port $Port"
