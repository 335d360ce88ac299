#!/usr/bin/env bash
# The agent of the Windows build under wine64 (a step of
# scripts/test-windows.sh, after the win64 zip is unpacked):
#  - the Linux build's agent tests (agent_http_test, agent_strict_http_test,
#    agent_load_test) against kestrom-agent.exe and kestrom.exe of the zip
#    (FCC_WINDOWS_BIN, see agent/tests/agent_process.h): every endpoint and
#    refusal, the limits, slow and idle clients, concurrent checks equal to
#    the Linux `kestrom check`, a scan cancelled by Ctrl-C and by its client
#    going away;
#  - the agent on [::1], stopped by Ctrl-C;
#  - the operator page in headless Chromium (agent/tests/browser) against
#    the agent under Wine on the loopback interface: checks with verdicts, a
#    scan with the simulated scanner;
#  - the agent as a Windows service: `sc create ... binPath= "...
#    kestrom-agent.exe --service ..."`, `sc start`, /v1/status answers, `sc
#    stop` stops it within a second, the log under ProgramData holds its lines.
# Usage: scripts/test-windows-agent.sh [BUILD_DIR] [LINUX_BUILD_DIR]
#   (defaults build-windows and build; the zip unpacked in
#   BUILD_DIR/unpacked-win64, else the x86_64 tree's programs are used)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "${1:-build-windows}")
linux=$(realpath -m "${2:-build}")
prefix=$out/wineprefix
wine=(scripts/wine64-run.sh "$prefix")
fail() { echo "test-windows-agent: $*" >&2; exit 1; }

bin=$(echo "$out"/unpacked-win64/fingerprint-card-check-*/bin)
[ -f "$bin/kestrom-agent.exe" ] || bin=$out/x86_64/bin
[ -f "$bin/kestrom-agent.exe" ] || fail "no kestrom-agent.exe under $out (scripts/build-windows.sh builds it)"
[ -f "$prefix/system.reg" ] || "${wine[@]}" cmd.exe /c exit 0

# The test programs are Linux programs; so is the kestrom they compare with.
cmake --build "$linux" --target agent_http_test agent_strict_http_test agent_load_test kestrom_tool >/dev/null

# A test program whose agent Wine failed to start (seen on a loaded
# machine: exit 1 after 0.06 s, no output) is run once more; a test that
# fails does so again.
export FCC_WINDOWS_BIN=$bin WINEPREFIX=$prefix
for test in agent_http_test agent_strict_http_test agent_load_test; do
  "$linux/bin/$test" --gtest_brief=1 >"$out/$test.log" 2>&1 ||
    { echo "test-windows-agent: $test failed, once more"; "$linux/bin/$test" --gtest_brief=1 >"$out/$test.log" 2>&1; } ||
    { cat "$out/$test.log"; fail "$test against the Windows agent"; }
  echo "win64 agent: $test passed ($(grep -m1 -o '[0-9]* tests\? from' "$out/$test.log" | cut -d' ' -f1) tests)"
done
unset FCC_WINDOWS_BIN

# IPv6: the agent on [::1] answers there, and stops on Ctrl-C (SIGINT under Wine).
"${wine[@]}" "$bin/kestrom-agent.exe" --listen '[::1]:0' >"$out/agent-ipv6.out" 2>"$out/agent-ipv6.log" &
agent_pid=$!
for _ in $(seq 100); do grep -q 'listening on' "$out/agent-ipv6.out" && break; sleep 0.1; done
port=$(sed -n 's|.*listening on http://\[::1\]:\([0-9]*\)/.*|\1|p' "$out/agent-ipv6.out" | tr -d '\r')
[ -n "$port" ] || { kill -INT "$agent_pid"; fail "the agent did not start on [::1]: $(cat "$out/agent-ipv6.log")"; }
answer=$(curl -s -m 5 "http://[::1]:$port/v1/status" || true)
kill -INT "$agent_pid"
wait "$agent_pid" || fail "the agent on [::1] did not stop cleanly"
[[ $answer == *'"agent":"kestrom-agent"'* ]] || fail "the agent on [::1] does not answer: '$answer'"
grep -q 'kestrom-agent: stopping' "$out/agent-ipv6.log" || fail "the agent on [::1] did not log its stop"
echo "win64 agent: answers on [::1] and stops on Ctrl-C"

# The page in a browser, the agent under Wine with the simulated scanner
# chosen by name (the Windows build has no reader support); SIGINT reaches
# it as Ctrl-C.
if [ -d agent/tests/browser/node_modules/puppeteer-core ] && command -v node >/dev/null; then
  launcher=$out/kestrom-agent-wine.sh
  printf '#!/bin/sh\nKESTROM_SCANNER=simulated exec "%s" "%s" "%s" "$@"\n' \
    "$root/scripts/wine64-run.sh" "$prefix" "$bin/kestrom-agent.exe" >"$launcher"
  chmod +x "$launcher"
  status=0
  FCC_AGENT_STOP_SIGNAL=SIGINT node agent/tests/browser/page_test.mjs "$launcher" "$root/samples" \
    "$out/browser-artefacts" >"$out/browser-test.log" 2>&1 || status=$?
  case $status in
    0) echo "win64 agent: the operator page checks and scans in Chromium ($out/browser-artefacts)" ;;
    77) echo "win64 agent: browser test skipped (no Chromium)" ;;
    *) cat "$out/browser-test.log"; fail "the browser test against the Windows agent" ;;
  esac
else
  echo "win64 agent: browser test skipped (npm ci in agent/tests/browser installs puppeteer-core)"
fi

# The service, as the installer registers it.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
log=$prefix/drive_c/ProgramData/fingerprint-card-check/kestrom-agent.log
rm -f "$log"
exe="Z:$(printf '%s' "$bin/kestrom-agent.exe" | tr / '\\')"
sc() { "${wine[@]}" sc "$@" | tr -d '\r'; }
# Wine ends its services with the last program of its session: one waits
# meanwhile (a pause until its standard input, a pipe held open by a sleep
# of ours and nothing else, closes).
hold=$out/wine-session-hold
rm -f "$hold" && mkfifo "$hold"
"${wine[@]}" cmd.exe /c pause <"$hold" >/dev/null 2>&1 &
holder=$!
sleep 600 >"$hold" &
writer=$!
sc delete kestrom-agent >/dev/null 2>&1 || true
finish() {
  sc stop kestrom-agent >/dev/null 2>&1 || true
  sc delete kestrom-agent >/dev/null 2>&1 || true
  kill "$writer" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$holder" 2>/dev/null || break; sleep 0.1; done
  kill "$holder" 2>/dev/null || true
  rm -f "$hold"
}
trap finish EXIT
sc create kestrom-agent binPath= "\"$exe\" --service --listen 127.0.0.1:$port" >/dev/null || fail "sc create"
sc start kestrom-agent >/dev/null || fail "sc start"
answer=
for _ in $(seq 150); do
  answer=$(curl -s -m 2 "http://127.0.0.1:$port/v1/status" || true)
  [ -n "$answer" ] && break
  sleep 0.2
done
[[ $answer == *'"agent":"kestrom-agent"'* ]] || fail "the service does not answer /v1/status: '$answer'"
sc query kestrom-agent | grep -q 'STATE *: 4 *RUNNING' || fail "the service is not reported running"
# The service's process (Wine runs it as a Linux process of its own, its
# arguments padded with NULs).
service_pid=
for cmdline in /proc/[0-9]*/cmdline; do
  if grep -qE "kestrom-agent\\.exe\"? --service --listen 127\\.0\\.0\\.1:$port ?\$" \
       <<<"$(tr -s '\0' ' ' 2>/dev/null <"$cmdline")"; then
    service_pid=${cmdline#/proc/} service_pid=${service_pid%/cmdline}
    break
  fi
done
[ -n "$service_pid" ] || fail "the service's process is not found"
running() { [ -r "/proc/$service_pid/stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$service_pid/stat" 2>/dev/null; }
sc stop kestrom-agent >/dev/null || fail "sc stop"
# From the stop request handed over (sc stop returns) to the process's end.
stop_started=$(date +%s%N)
while running; do
  [ $(( ($(date +%s%N) - stop_started) / 1000000 )) -lt 10000 ] || fail "the service did not stop within 10 s"
  sleep 0.01
done
stop_ms=$(( ($(date +%s%N) - stop_started) / 1000000 ))
[ "$stop_ms" -le 1000 ] || fail "the service took $stop_ms ms to stop"
sc query kestrom-agent | grep -q 'STATE *: 1 *STOPPED' || fail "the service is not reported stopped"
curl -s -m 2 -o /dev/null "http://127.0.0.1:$port/v1/status" && fail "the port still answers after the stop"
[ -f "$log" ] || fail "no log at $log"
grep -q 'GET /v1/status 200' "$log" && grep -q 'kestrom-agent: stopping' "$log" ||
  fail "the service's log lacks its lines: $(cat "$log")"
echo "win64 agent: the service answers, ends $stop_ms ms after sc stop, and logs under ProgramData"
