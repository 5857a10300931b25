#!/bin/bash
# Packs this build's install into a Debian package in a temporary folder and checks that the
# package carries the framework (libraries, headers, CMake package, browser files) and the demo
# service (the executable where the unit runs it, the unit where systemd finds packaged units).
# Usage: package.sh <build folder>
set -euo pipefail
Build=$1
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT

# The tests run after the build, so packing only installs what is built; zstd instead of gzip
# halves the time, and the listing is the same.
cpack --config "$Build/CPackConfig.cmake" -B "$Work" -D CPACK_DEBIAN_COMPRESSION_TYPE=zstd >"$Work/log" 2>&1 ||
  { cat "$Work/log"; exit 1; }
Debs=("$Work"/kexalo_*.deb)
[ -f "${Debs[0]}" ] || { echo "no package made:"; cat "$Work/log"; exit 1; }
Listing=$(dpkg-deb -c "${Debs[0]}")

Missing=0
for F in usr/lib/libkxserver.a usr/lib/libkxcore.a usr/lib/libkxhost.a usr/lib/libsktransport.a \
         usr/include/kexalo/core/KXClasses.h usr/include/kexalo/KXStartupCheck.h \
         usr/lib/cmake/Kexalo/KexaloConfig.cmake usr/lib/cmake/Kexalo/KexaloTargets.cmake \
         usr/lib/cmake/Kexalo/KexaloApplication.cmake usr/share/kexalo/scripts/KXCommon.js \
         usr/lib/kexalo/kexalo-demo usr/lib/systemd/system/kexalo-demo.service \
         usr/share/kexalo/demo/Templates/KXShowMessage.html; do
  grep -q " \./$F\$" <<<"$Listing" || { echo "not in the package: /$F"; Missing=1; }
done
# the service runs the executable: it must be executable by everyone (DynamicUser)
grep -q '^-rwxr-xr-x .* \./usr/lib/kexalo/kexalo-demo$' <<<"$Listing" || { echo "kexalo-demo is not executable"; Missing=1; }
Unit=$(dpkg-deb --fsys-tarfile "${Debs[0]}" | tar -xO ./usr/lib/systemd/system/kexalo-demo.service)
grep -q '^ExecStart=/usr/lib/kexalo/kexalo-demo ' <<<"$Unit" || { echo "the unit does not run the packaged executable"; Missing=1; }
grep -q '^ExecStartPre=.* /usr/share/kexalo/demo/Templates /var/lib/kexalo/$' <<<"$Unit" ||
  { echo "the unit does not copy the packaged templates"; Missing=1; }
[ $Missing -eq 0 ] || { echo "$Listing"; exit 1; }
echo "$(basename "${Debs[0]}"): $(wc -l <<<"$Listing") entries, framework and demo service present"
