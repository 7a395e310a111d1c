" Vim compiler file
" Compiler:	mkzotidx --check, the findings of a manual before its index is built
"
" Install: copy this file to ~/.vim/compiler/ (or a directory of 'runtimepath' holding a
" compiler/ directory), then, in Vim, `:compiler mkzotidx` and `:make` in the manual's
" directory with MAN set, or `vim -q report` on a saved report after `:compiler mkzotidx`.
"
" A finding's column counts the manual's bytes, while Vim shows the manual converted from
" Shift-JIS: %v reads it as a screen column, which a double-byte character fills two of, as
" it fills two bytes. Set 'fileencodings' to try cp932 (for instance
" `set fileencodings=ucs-bom,utf-8,cp932,latin1`), and 'ambiwidth' to double where the
" manual holds characters such as a dash or a Greek letter before a finding, which Vim
" otherwise draws one column wide. A tab before a finding on its line takes it elsewhere.

if exists("current_compiler")
  finish
endif
let current_compiler = "mkzotidx"

if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif

let s:cpo_save = &cpo
set cpo&vim

CompilerSet makeprg=mkzotidx\ --check
CompilerSet errorformat=%f:%l:%v:\ %trror:\ %m,
                       \%f:%l:%v:\ %tarning:\ %m,
                       \%f:%l:%v:\ %tote:\ %m,
                       \%f:%l:\ %tarning:\ %m,
                       \%f:\ %tarning:\ %m

let &cpo = s:cpo_save
unlet s:cpo_save
