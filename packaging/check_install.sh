#!/usr/bin/env bash
# Installs a build into a temporary DESTDIR and checks what a package needs:
# every file in its place, the desktop entry and metainfo valid, the programs
# answering --version, the man pages and icons real, and the bash completion
# offering what each command accepts.
#   packaging/check_install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr
id=com.morvane.MorvBSL

for file in bin/morvbsl bin/morvbsl-gui bin/morvsim \
  "share/morvbsl/firmware/LB60 2-00.txt" \
  share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/icons/hicolor/48x48/apps/$id.png share/icons/hicolor/256x256/apps/$id.png \
  share/man/man1/morvbsl.1.gz share/man/man1/morvbsl-gui.1.gz share/man/man1/morvsim.1.gz \
  share/bash-completion/completions/morvbsl lib/udev/rules.d/70-morvbsl.rules \
  share/doc/morvbsl/README.md share/doc/morvbsl/copyright share/doc/morvbsl/changelog.gz \
  share/doc/morvbsl/docs/ARCHITECTURE.md share/doc/morvbsl/docs/main-window.png; do
  [ -s "$usr/$file" ] || fail "missing or empty: /usr/$file"
done
for program in morvbsl morvbsl-gui morvsim; do
  [ -x "$usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done

desktop-file-validate "$usr/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" >/dev/null ||
  fail "appstreamcli validate: $(appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml")"
grep -q "^Icon=$id$" "$usr/share/applications/$id.desktop" || fail "the desktop entry names another icon"

# The installed programs run from their new place and name this build.
for program in morvbsl morvbsl-gui; do
  out=$("$usr/bin/$program" --version) || fail "$program --version failed"
  [ "$(head -1 <<<"$out")" = "$program $version" ] || fail "$program --version says: $out"
  grep -q "LB60 2.00" <<<"$out" || fail "$program --version names no built-in image: $out"
done
info=$("$usr/bin/morvbsl" image info "$usr/share/morvbsl/firmware/LB60 2-00.txt") || true
grep -q "LB60 2.00" <<<"$info" || fail "morvbsl cannot read the installed firmware file: $info"

# Icons: PNGs of the size their folder names.
for size in 16 24 32 48 64 128 256; do
  file -b "$usr/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "PNG image data, $size x $size" ||
    fail "icon ${size}x${size} is not a ${size}x${size} PNG"
done

# Man pages: made from the help texts, with the version and every command.
man_has() { zcat "$usr/share/man/man1/$1.1.gz" | grep -q -- "$2" || fail "man page $1 lacks \"$2\""; }
for program in morvbsl morvbsl-gui morvsim; do
  man_has "$program" "^\.TH \"\?$(tr a-z A-Z <<<"$program")\"\? \"1\" .*$version"
done
for command in identify image ports settings update "EXIT STATUS" dialout "morvbsl update" "--keep-data"; do man_has morvbsl "$command"; done
man_has morvbsl-gui "\\\\-rep"
man_has morvsim "die\\\\-after\\\\-frame"

# Bash completion: what it offers after a prefix, and every option a command's
# help lists (so that the completion keeps up with the commands).
complete_line() {
  bash -c 'source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _morvbsl morvbsl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$usr/share/bash-completion/completions/morvbsl" "$@"
}
[ "$(complete_line morvbsl up)" = update ] || fail "completion of \"morvbsl up\": $(complete_line morvbsl up)"
[ "$(complete_line morvbsl update --fi)" = --firmware ] || fail "completion of \"morvbsl update --fi\""
[ "$(complete_line morvbsl image d)" = dump ] || fail "completion of \"morvbsl image d\""
# Every long option a command's --help lists.
for command in identify "image info" "image dump" ports restore settings update; do
  read -r -a words <<<"$command"
  [ "$command" = "image dump" ] && words+=(OUT)  # its options follow its argument
  offered=$(complete_line morvbsl "${words[@]}" --)
  for option in $("$usr/bin/morvbsl" $command --help | sed -n 's/^  \(-[a-z],\)\?\(--[a-z-]*\).*/\2/p'); do
    grep -qx -- "$option" <<<"$offered" || fail "completion of \"morvbsl $command\" lacks $option"
  done
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install into DESTDIR: every check passed"
