#!/bin/sh
# A stand-in installer for the update demo and tests, served as /downloads/Halvex-Setup-0.15.0.run. The
# program runs it as "<file> /VERYSILENT /SUPPRESSMSGBOXES /NORESTART"; it installs nothing and only notes
# its arguments, one line per run, in $HX_DEMO_INSTALLER_LOG, else in
# $XDG_DATA_HOME/Halvex/demo-installer.log (XDG_DATA_HOME defaults to ~/.local/share).
set -eu
log=${HX_DEMO_INSTALLER_LOG:-${XDG_DATA_HOME:-$HOME/.local/share}/Halvex/demo-installer.log}
mkdir -p "$(dirname "$log")"
printf '%s\n' "$*" >>"$log"
