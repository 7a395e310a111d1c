#!/usr/bin/env bash
# Vim, given the compiler plugin, lands on the byte that each finding of --check names, in a
# Japanese manual that Vim shows converted from Shift-JIS: :cfirst and :cnext in a terminal,
# and the bytes before the cursor counted again in Shift-JIS.
# Usage: vim_compiler_test.sh PROGRAM PLUGIN_DIRECTORY; exit status 77 where it cannot run.
set -euo pipefail
program=$1 plugin=$2
for tool in vim script iconv; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool on PATH"; exit 77; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/man"

# The lines in UTF-8, made Shift-JIS with CR LF: Japanese text before every finding.
marker='  名前'
{
  echo 'ZOT_JA(1)          ZOTK 4.1 リファレンス'
  printf '%s\n\n    索引, 漢字\tzot - タブ\n\n' "$marker"
  printf '%s\n\n    索引1, 索引2, 索引3, 索引4, 索引5, 索引6, 索引7, 索引8, 索引9, 索引10, 索引11 - 長い行\n\n' "$marker"
  printf '%s\n\n    見出し語, 索引, 漢字, 名前, 関数, 表示, 検索, 番号, 記号, 文字, 項目  - 索引を作る\n\n' "$marker"
  printf '%s\n\n    索引を作る関数の名前, zot_open_handles2 - 索引\n\n' "$marker"
  printf '%s\n\n    表示する文字 -要約\n\n' "$marker"
  # ○ is drawn one column wide unless 'ambiwidth' is double, which the plugin's notes ask for.
  printf '%s\n\n    ○印の付いた見出し語, zot_open_handles3 - 丸印\n\n' "$marker"
} | iconv -f UTF-8 -t CP932 | sed 's/$/\r/' >"$dir/man/ZOTK41.MAN"

status=0
LC_ALL=C.UTF-8 MAN="$dir/man" "$program" --check >"$dir/report" || status=$?
[[ $status == 1 ]] || { echo "--check gave status $status, not 1" >&2; exit 1; }
grep -c ':[0-9]*:[0-9]*: ' "$dir/report" >/dev/null || { echo "no finding to land on" >&2; exit 1; }

# For each finding in turn: the file, the line, and the Shift-JIS bytes of the character under
# the cursor, from its first.
cat >"$dir/land.vim" <<'VIM'
set nocompatible encoding=utf-8 fileencodings=ucs-bom,utf-8,cp932,latin1 shortmess+=F
set ambiwidth=double
execute 'set runtimepath^=' . fnameescape($PLUGIN)
compiler mkzotidx
execute 'cgetfile ' . fnameescape($REPORT)
let s:landed = []
for s:k in range(len(getqflist()))
  execute 'silent! ' . (s:k == 0 ? 'cfirst' : 'cnext')
  let s:before = strpart(getline('.'), 0, col('.') - 1)
  let s:here = matchstr(getline('.'), '\%' . col('.') . 'c.')
  let s:first = strlen(iconv(s:before, 'utf-8', 'cp932')) + 1
  let s:size = strlen(iconv(s:here, 'utf-8', 'cp932'))
  call add(s:landed, expand('%:t') . ' ' . line('.') . ' ' . s:first . ' ' . s:size)
endfor
call writefile(s:landed, $LANDED)
qall!
VIM
PLUGIN=$plugin REPORT="$dir/report" LANDED="$dir/landed" LC_ALL=C.UTF-8 TERM=xterm \
  timeout 60 script -qec "vim -N -u NONE -i NONE -n -S '$dir/land.vim'" /dev/null >/dev/null
[[ -s $dir/landed ]] || { echo "Vim wrote nothing of where it landed" >&2; exit 1; }

failed=0
findings=0
exec 3<"$dir/landed"
while IFS= read -r finding; do
  read -r file line first size <&3 || { echo "Vim landed on fewer findings than the report holds" >&2; exit 1; }
  if [[ $finding =~ ^.*/(ZOTK41\.MAN):([0-9]+):([0-9]+):\  ]]; then
    want_line=${BASH_REMATCH[2]} want_column=${BASH_REMATCH[3]}
    ((findings += 1))
    if [[ $file != ZOTK41.MAN || $line != "$want_line" ]] ||
      ((want_column < first || want_column >= first + size)); then
      echo "landed on $file line $line bytes $first-$((first + size - 1)), not at $want_line:$want_column: $finding" >&2
      failed=1
    fi
  fi
done <"$dir/report"
((findings > 0)) || { echo "no finding of the manual in the report" >&2; exit 1; }
exit "$failed"
