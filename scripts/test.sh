#!/usr/bin/env bash
# Every test: unit tests (release and sanitizer builds), integration round trips, the conformance
# fixtures of the groups that are implemented, and the Windows module under Wine.
set -uo pipefail
cd "$(dirname "$0")/.."
failed=()
skipped=()
step() {
    local name=$1; shift
    echo "== $name"
    if "$@"; then echo "-- $name: ok"; else echo "-- $name: FAILED"; failed+=("$name"); fi
}

# Conformance groups whose decoding is implemented; a group joins once its feature lands.
CONFORMANCE_GROUPS=(headers hostile lz filters ppm crypt volumes)
# A run that matched no fixture would pass vacuously; count it as a failure.
conformance() {
    local out rc
    out=$(python3 tests/conformance/run.py "$@" 2>&1); rc=$?
    echo "$out" | grep -v '^PASS' | tail -n 20
    if echo "$out" | grep -q 'conformance: 0/'; then echo "no fixture ran"; return 1; fi
    return $rc
}
only=(); for g in "${CONFORMANCE_GROUPS[@]}"; do only+=(--only "$g/*"); done

step "layering" python3 scripts/layering_check.py src
step "unit tests" ctest --test-dir build/native --output-on-failure -j2
step "unit tests (ASan+UBSan)" ctest --test-dir build/asan --output-on-failure -j2
step "integration" python3 tests/integration/run_integration.py --bin build/native
step "integration (ASan+UBSan)" python3 tests/integration/run_integration.py --bin build/asan
step "volumes" python3 tests/integration/test_volumes.py --bin build/native
step "encryption" python3 tests/integration/test_crypt.py --bin build/native
step "installer identity" python3 tests/integration/test_identity.py --bin build/native --modules build/win32/zepsfx.exe build/win64/zepsfx.exe
step "installer identity (ASan+UBSan)" python3 tests/integration/test_identity.py --bin build/asan --modules build/win32/zepsfx.exe build/win64/zepsfx.exe
step "links, interruptions, passwords, names, Linux conventions" bash -c 'for t in test_links test_interrupt test_run_hygiene test_linux_ux; do python3 tests/integration/$t.py --bin build/native || exit 1; done'
step "links, interruptions, passwords, names, Linux conventions (ASan+UBSan)" bash -c 'for t in test_links test_interrupt test_run_hygiene test_linux_ux; do python3 tests/integration/$t.py --bin build/asan || exit 1; done'
step "hostile archives" python3 tests/integration/test_hostile.py --bin build/native
step "hostile archives (ASan+UBSan)" python3 tests/integration/test_hostile.py --bin build/asan
step "conformance: zep" conformance --zep build/native/zep "${only[@]}"
step "conformance: module" conformance --module build/native/zepsfx "${only[@]}"
step "conformance: zep (ASan+UBSan)" conformance --zep build/asan/zep "${only[@]}"
step "fuzz targets over their seeds" scripts/fuzz.sh --seeds
step "module size (win32)" python3 tests/integration/check_module_size.py build/win32/zepsfx.exe 153600
step "module size (win64)" python3 tests/integration/check_module_size.py build/win64/zepsfx.exe 163840
# Each Windows module under the Wine of its kind, where that kind runs here (scripts/wine_env.sh
# probes it); a kind that cannot run is reported as skipped, never as passed.
source scripts/wine_env.sh
for kind in win64 win32; do
    if wine_probe "$kind"; then
        step "wine ($kind)" tests/wine/run_wine_tests.sh --arch "$kind" "${only[@]}"
    else
        echo "== wine ($kind): SKIPPED: $WINE_SKIP_REASON"
        skipped+=("wine ($kind): $WINE_SKIP_REASON")
    fi
done

for s in "${skipped[@]}"; do echo "SKIPPED: $s"; done

if [ ${#failed[@]} -ne 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "all tests passed"
