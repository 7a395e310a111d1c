#!/bin/sh
# The commit hook in a repository of its own: a commit goes ahead only while mkzotidx --check
# ends in 0, the hook checks the working tree rather than what is staged, and it checks the
# directories it is given, or MAN, or every tracked manual.
#
#   commit_hook_test.sh PROGRAM HOOK SAMPLE_DIR
set -eu
absolute() { case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$PWD/$1" ;; esac; }
program=$(absolute "$1") hook=$(absolute "$2") sample=$(absolute "$3")
top=$(mktemp -d "${TMPDIR:-/tmp}/commit_hook_test.XXXXXX")
trap 'rm -rf "$top"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# Git as a fresh user has it: no configuration but the repository's own.
export HOME="$top/home" GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=Keeper GIT_COMMITTER_NAME=Keeper \
  GIT_AUTHOR_EMAIL=keeper@example.org GIT_COMMITTER_EMAIL=keeper@example.org MKZOTIDX=$program
export XDG_CONFIG_HOME="$HOME/.config"
# Nothing of a git that runs these tests, from a hook of its own, reaches this repository.
unset MAN GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_OBJECT_DIRECTORY GIT_CONFIG_GLOBAL || true
mkdir "$HOME"
repo="$top/repo"
git init -q "$repo"
cd "$repo"
mkdir -p manual other
cp "$sample/ZOTK41.MAN" manual/
cp "$hook" .git/hooks/pre-commit
chmod 755 .git/hooks/pre-commit
commits() { git rev-list --count --all; }

git add manual
if git commit -q -m 'a manual without its index' >"$top/out" 2>&1; then
  fail "a manual without its index was committed"
fi
grep -q '\[stale-index\]' "$top/out" || fail "the hook did not show the stale index: $(cat "$top/out")"
[ "$(commits)" = 0 ] || fail "a refused commit was made"

MAN=manual "$program" 2>/dev/null
git add manual
git commit -q -m 'the manual and its index' >"$top/out" 2>&1 || fail "a current index was refused: $(cat "$top/out")"
[ "$(commits)" = 1 ] || fail "the commit of a current index was not made"

# A change to the manual that is not staged still stops the commit: the hook checks the
# working tree.
printf 'another line\r\n' >>manual/ZOTK41.MAN
echo note >other/file
git add other/file
if git commit -q -m 'another file' >"$top/out" 2>&1; then
  fail "the hook passed a manual whose working copy makes the index stale"
fi
git checkout -q -- manual/ZOTK41.MAN
git commit -q -m 'another file' >"$top/out" 2>&1 || fail "the restored manual was refused: $(cat "$top/out")"

# Given files, as pre-commit gives them, it checks each one's directory; given none, MAN. A
# directory without an index is stale only (3); one whose manual loses a headword's bytes
# warns (1), and 1 wins over 3 whatever the order.
mkdir second third
cp "$sample/ZOTK41.MAN" second/
# 0226 0274 0221 0117: the marker word, in Shift-JIS.
printf 'ZOT_HOOK(3)\n\n  \226\274\221\117\n\n    zot_a_headword_too_long - a summary\n' \
  >third/ZOTK41.MAN
hook_status() { status=0; "$hook" "$@" >"$top/out" 2>&1 || status=$?; }
hook_status manual/ZOTKMAN.IDX
[ "$status" = 0 ] || fail "the current manual's directory failed: status $status"
hook_status manual/ZOTK41.MAN second/ZOTK41.MAN
[ "$status" = 3 ] || fail "a directory without an index gave status $status, not 3"
grep -q '^second/ZOTKMAN.IDX:' "$top/out" || fail "the second directory was not checked"
hook_status second/ZOTK41.MAN third/ZOTK41.MAN
[ "$status" = 1 ] || fail "a warning beside a stale index gave status $status, not 1"
grep -q '^third/ZOTK41.MAN:5:.*\[headword-cut\]' "$top/out" || fail "the third manual's finding is missing"
# A switch goes to each check, before or after the files.
hook_status -Wno-headword-cut second/ZOTK41.MAN third/ZOTK41.MAN
[ "$status" = 3 ] || fail "-Wno-headword-cut did not reach the checks: status $status"
hook_status third/ZOTK41.MAN -Wno-headword-cut
[ "$status" = 3 ] || fail "a switch after the files did not reach the check: status $status"
MAN=second hook_status
[ "$status" = 3 ] || fail "MAN was not the directory checked: status $status"
MAN="$top/none" hook_status
[ "$status" = 2 ] || fail "a directory without a manual gave status $status, not --check's 2"

[ "$failures" = 0 ] || exit 1
echo "the commit hook: all cases hold"
