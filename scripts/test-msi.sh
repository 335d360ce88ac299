#!/usr/bin/env bash
# The Windows Installer packages made by scripts/build-windows.sh:
#  - both inspected with msiinfo: every staged file in the File table, 64-bit
#    components only in win64, the Start-menu shortcut to quillon.exe, the
#    upgrade code of the target and the project's version, component GUIDs
#    the same from build to build; the agent's service only when
#    kestrom-agent.exe is staged (the test's own packages stage a stand-in
#    service program of tests/msi/ when the build has no agent);
#  - win64 under wine64 in a throw-away prefix (no display): installs
#    silently into a chosen INSTALLFOLDER, every staged file installed in
#    the zip's layout, the
#    installed kestrom.exe check gives the sample verdicts, the service is
#    registered (automatic start, `kestrom-agent.exe --service`) and running,
#    the shortcut exists, and a card scan in PNG with live images in JPEG
#    gives the Linux build's verdicts; the win32 package is refused beside
#    it; a package
#    of a higher version replaces it in the same folder, one of a lower
#    version is refused; uninstalling leaves no
#    file, shortcut, service or registry key of ours.
# Usage: scripts/test-msi.sh [BUILD_DIR] [LINUX_BUILD_DIR]   (defaults
#   build-windows and build, whose kestrom gives the PNG and JPEG verdicts; after
#   scripts/build-windows.sh BUILD_DIR; FCC_WINDOWS_TARGETS as there)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-windows}")
linux=$(realpath -m "${2:-build}")
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work="$out/msi-test"
prefix="$work/wineprefix"
wine=(scripts/wine64-run.sh "$prefix")
fail() { echo "test-msi: $*" >&2; exit 1; }
rows() { msiinfo export "$1" "$2" | tail -n +4 | tr -d '\r'; } # MSI TABLE: its rows, tab-separated
property() { rows "$1" Property | awk -F'\t' -v name="$2" '$1 == name {print $2}'; }
column() { rows "$1" "$2" | cut -f "$3"; }
rm -rf "$work" && mkdir -p "$work"
codes=()

# The service stand-in, for the packages of this test while the build has
# no agent.
x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -o "$work/agent-win64.exe" tests/msi/service_standin.c
i686-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -o "$work/agent-win32.exe" tests/msi/service_standin.c

# Inspection: the package of build-windows.sh and one with the agent staged.
for arch in ${FCC_WINDOWS_TARGETS:-i686 x86_64}; do
  case $arch in i686) name=win32 folder=ProgramFilesFolder ;; x86_64) name=win64 folder=ProgramFiles64Folder ;; esac
  msi="$out/fingerprint-card-check-$version-$name.msi"
  stage="$out/package-$name/fingerprint-card-check-$version-$name"
  [ -f "$msi" ] && [ -d "$stage" ] || fail "$msi or its staged folder is missing (run scripts/build-windows.sh)"
  with_agent="$work/stage-$name"
  cp -r "$stage" "$with_agent"
  # The agent of the build when it has one, else the stand-in.
  [ -f "$with_agent/bin/kestrom-agent.exe" ] || cp "$work/agent-$name.exe" "$with_agent/bin/kestrom-agent.exe"
  scripts/build-msi.sh "$with_agent" "$name" "$version" "$work/agent-$name.msi"
  for package in "$msi" "$work/agent-$name.msi"; do
    what="$(basename "$package")"
    [ "$(property "$package" ProductVersion)" = "$version" ] ||
      fail "$what: ProductVersion is not $version"
    [ "$(rows "$package" Directory | awk -F'\t' '$1 == "INSTALLFOLDER" {print $2}')" = "$folder" ] ||
      fail "$what: INSTALLFOLDER is not in $folder"
    source=$stage; [ "$package" = "$msi" ] || source=$with_agent
    want=$(cd "$source" && find . -type f -printf '%f\n' | sort)
    [ "$(column "$package" File 3 | sort)" = "$want" ] || fail "$what: the File table is not the staged files"
    bits=$(rows "$package" Component | awk -F'\t' '{print int($4 / 256) % 2 ? "64" : "32"}' | sort -u)
    [ "$bits" = "${name#win}" ] || fail "$what: components are not all $name components"
    rows "$package" Shortcut | awk -F'\t' '$2 == "ProgramMenuFolder" && $5 == "[#file_bin_quillon.exe]"' | grep -q . ||
      fail "$what: no Start-menu shortcut to quillon.exe"
    # A major upgrade: older versions of the same upgrade code are removed.
    rows "$package" Upgrade | awk -F'\t' '$3 == "'"$version"'" && $7 == "WIX_UPGRADE_DETECTED"' | grep -q . ||
      fail "$what: no upgrade of older versions"
    rows "$package" InstallExecuteSequence | grep -q '^RemoveExistingProducts' || fail "$what: RemoveExistingProducts missing"
  done
  code=$(property "$msi" UpgradeCode)
  [ -n "$code" ] && [ "$code" = "$(property "$work/agent-$name.msi" UpgradeCode)" ] ||
    fail "$name: the upgrade code changes between builds"
  [ "$(property "$msi" ProductCode)" = "$(property "$work/agent-$name.msi" ProductCode)" ] ||
    fail "$name: two builds of version $version have different product codes"
  codes+=("$code")
  # Component GUIDs are derived from the files, not drawn anew per build.
  join -t $'\t' <(rows "$msi" Component | cut -f 1,2 | sort) <(rows "$work/agent-$name.msi" Component | cut -f 1,2 | sort) |
    awk -F'\t' '$2 != $3 || $2 == "" {bad = 1} END {exit bad}' || fail "$name: component GUIDs change between builds"
  # The service only with kestrom-agent.exe staged.
  if [ -f "$stage/bin/kestrom-agent.exe" ]; then
    rows "$msi" ServiceInstall | grep -q kestrom-agent || fail "$name: kestrom-agent.exe staged, no service"
  else
    [ -z "$(rows "$msi" ServiceInstall)" ] || fail "$name: a service without kestrom-agent.exe"
  fi
  # kestrom-agent: own process (16), automatic start (2), --service, of the
  # agent's component; started at installation (1), stopped at installation
  # and removal (2 + 32), deleted at removal (128), waited for.
  [ "$(rows "$work/agent-$name.msi" ServiceInstall | cut -f 2,4,5,11,12)" = \
    "$(printf 'kestrom-agent\t16\t2\t--service\tagent_bin_kestrom_agent.exe')" ] ||
    fail "$name: ServiceInstall row: $(rows "$work/agent-$name.msi" ServiceInstall)"
  [ "$(rows "$work/agent-$name.msi" ServiceControl | cut -f 2,3,5)" = "$(printf 'kestrom-agent\t163\t1')" ] ||
    fail "$name: ServiceControl row: $(rows "$work/agent-$name.msi" ServiceControl)"
  echo "$name: $(basename "$msi") holds every staged file, the shortcut, the major upgrade; the service with the agent staged"
done
[ "${#codes[@]}" -lt 2 ] || [ "${codes[0]}" != "${codes[1]}" ] || fail "win32 and win64 share an upgrade code"

case " ${FCC_WINDOWS_TARGETS:-i686 x86_64} " in *" x86_64 "*) ;; *) exit 0 ;; esac

# win64 installed, upgraded and removed under Wine.
IFS=. read -r major minor patch <<<"$version"
newer="$major.$minor.$((${patch:-0} + 1))"
scripts/build-msi.sh "$work/stage-win64" win64 "$newer" "$work/agent-win64-newer.msi"
older="$work/agent-win64.msi" newer_msi="$work/agent-win64-newer.msi"
# Wine sometimes fails to start a program on a loaded machine (exit 1 after
# a fraction of a second, nothing done): msiexec then gets a second start.
msiexec() {
  local started=${EPOCHREALTIME/./} rc=0
  "${wine[@]}" msiexec "$@" || rc=$?
  if [ "$rc" = 1 ] && (( ${EPOCHREALTIME/./} - started < 500000 )); then
    rc=0 && "${wine[@]}" msiexec "$@" || rc=$?
  fi
  return "$rc"
}
win_reg() { "${wine[@]}" reg query "$@" 2>/dev/null | tr -d '\r'; }
drive_c="$prefix/drive_c"
# Given without a final backslash, as the README advises (before a closing
# quote it would escape the quote); Windows Installer adds it.
folder_win='C:\Fingerprint checks' folder="$drive_c/Fingerprint checks"
stage="$work/stage-win64"
installed_version() { # the DisplayVersion of every installed package of ours
  win_reg 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s |
    awk '/^HKEY/ {ours = 0} /DisplayName +REG_SZ +Fingerprint Card Check \(win64\)$/ {ours = 1} ours && /DisplayVersion/ {print $3}'
}
service_state() { "${wine[@]}" sc query kestrom-agent 2>/dev/null | tr -d '\r' | awk '/STATE/ {print $4}'; }
check_installed() { # VERSION
  [ "$(installed_version)" = "$1" ] || fail "installed: '$(installed_version)', not $1 alone"
  while read -r file; do
    relative=${file#./}
    cmp -s "$stage/$file" "$folder/$relative" || fail "$relative not installed from the package"
  done < <(cd "$stage" && find . -type f)
  win_reg 'HKLM\System\CurrentControlSet\Services\kestrom-agent' >"$work/service.txt" || fail "the service is not registered"
  # Windows Installer writes the path in quotes; Wine's installer without.
  image=$(awk '$1 == "ImagePath" {sub(/^ *ImagePath +REG_[A-Z_]+ +/, ""); print}' "$work/service.txt")
  [ "${image//\"/}" = "${folder_win}\bin\kestrom-agent.exe --service" ] || fail "service command line: $image"
  grep -Eq 'Start +REG_DWORD +0x2$' "$work/service.txt" || fail "the service does not start automatically"
  [ "$(service_state)" = RUNNING ] || fail "the service is not running after the installation"
  shortcut=$(find "$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
                  "$drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs" \
                  -name 'Quillon scan station.lnk' 2>/dev/null | head -n 1)
  [ -n "$shortcut" ] && strings -a "$shortcut" | grep -qi 'quillon.exe' || fail "no Start-menu shortcut to quillon.exe"
}

rm -rf "$prefix"
msiexec /i "$older" /qn "INSTALLFOLDER=$folder_win" || fail "msiexec /i $(basename "$older") failed"
check_installed "$version"
expected=$'FUNCTION_SUCCESS score=4155\nFINGER_MATCH_FAIL score=828'
got=$( { "${wine[@]}" "$folder/bin/kestrom.exe" check --card samples/card-layout3.bmp --layout 3 --live samples/live-holder.pgm || true
         "${wine[@]}" "$folder/bin/kestrom.exe" check --card samples/card-layout3.bmp --layout 3 --live samples/live-other.pgm || true
       } | tr -d '\r')
[ "$got" = "$expected" ] || fail "the installed kestrom.exe check gave: $got"
# The formats of document scanners: the card scan as a PNG, the live images
# as JPEG (read through the Windows Imaging Component there, libpng and
# libjpeg here). tests/msi/live-*.jpg are the two live samples made by
# `cjpeg -quality 92 -grayscale`.
python3 station/tests/win32/bmp_to_png.py samples/card-layout3.bmp "$work/card-layout3.png"
[ -x "$linux/bin/kestrom" ] || cmake --build "$linux" --target kestrom_tool
for live in live-holder live-other; do
  want=$("$linux/bin/kestrom" check --card "$work/card-layout3.png" --layout 3 --live "tests/msi/$live.jpg" || true)
  got=$("${wine[@]}" "$folder/bin/kestrom.exe" check --card "$work/card-layout3.png" --layout 3 --live "tests/msi/$live.jpg" |
        tr -d '\r' || true)
  [ -n "$want" ] && [ "$got" = "$want" ] || fail "the installed kestrom.exe check of PNG and JPEG gave '$got', Linux '$want'"
done
echo "win64: msiexec /i installs every file into INSTALLFOLDER, the service runs, the shortcut is there, kestrom.exe check gives the sample verdicts, also from a PNG card scan and JPEG live images"
# Only one of the two targets at a time (one service name, one port).
if [ -f "$work/agent-win32.msi" ]; then
  msiexec /i "$work/agent-win32.msi" /qn && fail "the win32 package was installed beside the win64 one"
  [ ! -e "$drive_c/Program Files (x86)/Fingerprint Card Check" ] || fail "the refused win32 package left files"
  echo "win64: the win32 package is refused while the win64 one is installed"
fi

msiexec /i "$newer_msi" /qn || fail "msiexec /i of version $newer failed"
check_installed "$newer"
msiexec /i "$older" /qn && fail "version $version was installed over $newer"
[ "$(installed_version)" = "$newer" ] || fail "refusing $version changed the installation: $(installed_version)"
echo "win64: version $newer replaces $version in the same folder, $version is then refused"

msiexec /x "$newer_msi" /qn || fail "msiexec /x failed"
left=$(cd "$stage" && find . -type f -printf '%f\n' | while read -r name; do find "$drive_c" -name "$name"; done)
left+=$(find "$drive_c" -name 'Quillon scan station.lnk')
[ -z "$left" ] && [ ! -e "$folder" ] || fail "left after msiexec /x: $left $(ls -d "$folder" 2>/dev/null)"
win_reg 'HKLM\System\CurrentControlSet\Services\kestrom-agent' >/dev/null && fail "the service is still registered"
[ -z "$(service_state)" ] || fail "the service is still known: $(service_state)"
win_reg 'HKLM\Software\Fingerprint Card Check' >/dev/null && fail "the settings key is left"
[ -z "$(installed_version)" ] || fail "still installed: $(installed_version)"
WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
echo "win64: msiexec /x leaves no file, shortcut, service or registry key of ours"
