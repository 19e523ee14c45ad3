# Sourced by the test runners: `need` makes sure that a system package is
# there. Run as root on a machine with apt, it installs a missing package;
# otherwise it stops with one line naming the package for apt, dnf, Homebrew
# and conda.

# need CHECK WHAT APT DNF BREW CONDA: returns when the shell command CHECK
# succeeds, at once or after installing APT; else says that WHAT is missing
# and how to install it, and exits.
need() {
  local check=$1 what=$2 apt=$3 dnf=$4 brew=$5 conda=$6
  eval "$check" >/dev/null 2>&1 && return 0
  local tried=""
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "== $what is missing: installing $apt with apt-get"
    if DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
       DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$apt" >/dev/null; then
      eval "$check" >/dev/null 2>&1 && return 0
    fi
    tried=" (apt-get install $apt did not make it usable)"
  fi
  echo "$0: $what is missing$tried; install it with one of: apt-get install $apt |" \
    "dnf install $dnf | brew install $brew | conda install -c conda-forge $conda" >&2
  exit 1
}
