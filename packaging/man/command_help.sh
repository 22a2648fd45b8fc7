#!/bin/sh
# Writes a help2man include that gives each morvbsl command's --help (its
# options and exit statuses) a subsection of COMMANDS.
#   command_help.sh MORVBSL OUT
set -e
{
  echo "[COMMANDS]"
  for command in identify "image info" "image dump" ports restore settings update; do
    echo ".SS morvbsl $command"
    echo ".nf"
    # shellcheck disable=SC2086  # the command's words are separate arguments
    "$1" $command --help | sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
    echo ".fi"
  done
} >"$2"
