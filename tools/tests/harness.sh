# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The pass and fail of a test in shell, sourced by every one of them:
#   pass WHAT            a check that held
#   fail WHAT            a check that did not; the test goes on and fails at the end
#   check WHAT COMMAND…  runs COMMAND: pass WHAT when it succeeds, else fail WHAT
#   refuse WHAT COMMAND… the same for a COMMAND that must fail
#   give_up WHAT         a failure after which nothing else can be checked: ends the test now
#   skip WHY             the test cannot run here (a tool is missing): exit status 77
#   end_checks           the last line: "NAME: N passed, M failed", then exits 0 or 1
# The counts are kept in a file that is already removed, through a descriptor that command
# substitutions and subshells inherit, so a check made in $(…) counts as well.

harness_name=${0##*/}
harness_file=$(mktemp "${TMPDIR:-/tmp}/harness.XXXXXX")
exec {harness_fd}<>"$harness_file"
rm -f "$harness_file"

pass() {
    echo "ok: $*"
    echo pass >&"$harness_fd"
}

fail() {
    echo "FAILED: $*" >&2
    echo fail >&"$harness_fd"
}

check() {
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

refuse() {
    local what=$1
    shift
    if "$@"; then fail "$what"; else pass "$what"; fi
}

# The counts of this test so far, read from the start of the file.
harness_count() {
    grep -cx "$1" "/proc/$$/fd/$harness_fd" || true
}

end_checks() {
    local passes failures
    passes=$(harness_count pass)
    failures=$(harness_count fail)
    echo "$harness_name: $passes passed, $failures failed"
    ((failures == 0)) || exit 1
    exit 0
}

give_up() {
    fail "$*"
    # Inside $(…) what is printed becomes the caller's value: the summary goes to the error
    # output there, and the caller goes on to fail what it needed the value for.
    if [[ $BASHPID != "$$" ]]; then end_checks >&2; fi
    end_checks
}

skip() {
    echo "SKIP: $*" >&2
    exit 77
}
