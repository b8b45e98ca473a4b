#!/usr/bin/env bash
# Installs faxtool's files into a temporary prefix, renders the installed manual page with man -l
# (no groff warnings), and checks it against faxtool's own help: every command has its section and
# every option of a command is in that command's section.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset LD_LIBRARY_PATH

"$CMAKE" --install "$BUILD_DIR" --component faxtool --prefix "$work/prefix" >/dev/null
"$CMAKE" --install "$BUILD_DIR" --component libraries --prefix "$work/prefix" >/dev/null
page=$work/prefix/share/man/man1/faxtool.1
faxtool=$work/prefix/bin/faxtool
LC_ALL=C MANWIDTH=100 man --warnings -l "$page" >"$work/page.txt" 2>"$work/warnings.txt" || fail "man -l $page failed"
[ ! -s "$work/warnings.txt" ] || fail "groff warns about the page: $(cat "$work/warnings.txt")"
grep -q '^EXIT STATUS' "$work/page.txt" || fail "the rendered page has no EXIT STATUS section"

options_of() {  # the long and short options that a help text lists, one a line
  grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z-]*' | grep -oE -- '--?[a-zA-Z][a-z-]*'
}
section_of() {  # the rendered text of one command's subsection (headed by its name alone)
  awk -v name="$1" '$0 == "   " name { on = 1; print; next } on && /^   [^ ]/ { on = 0 } on && /^[A-Z]/ { on = 0 } on' "$work/page.txt"
}

commands=$("$faxtool" --help | awk '/^Commands:/ { on = 1; next } on && NF == 0 { on = 0 } on && /^  [a-z]/ { print $1 }')
[ -n "$commands" ] || fail "faxtool --help lists no commands"
for command in $commands; do
  section=$(section_of "$command")
  [ -n "$section" ] || fail "the page has no section for 'faxtool $command'"
  [ "$command" = help ] && continue
  help=$("$faxtool" help "$command")
  for option in $(options_of <<<"$help"); do
    grep -qF -- "$option" <<<"$section" || fail "'faxtool $command' takes $option, which its section does not describe"
  done
done
options=$(sed -n '/^OPTIONS/,/^[A-Z]/p' "$work/page.txt")
for option in $("$faxtool" --help | awk '/^Options:/ { on = 1; next } on && NF == 0 { on = 0 } on' | options_of); do
  grep -qF -- "$option" <<<"$options" || fail "faxtool takes $option, which the OPTIONS section does not describe"
done
echo "manual page: renders without warnings and covers the commands $(echo $commands) and all their options"
