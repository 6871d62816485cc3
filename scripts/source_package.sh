#!/usr/bin/env bash
# Makes what a Debian builder starts from: the upstream tarball vilppu_VERSION.orig.tar.xz,
# made by `git archive` of a commit (HEAD unless told), and beside it the source tree
# vilppu-VERSION unpacked from it, ready for dpkg-buildpackage. VERSION is the upstream
# part of debian/changelog's first entry, which must be the project's version in
# CMakeLists.txt. With VILPPU_MAINTAINER set ("Name <address>"), the unpacked tree's
# debian/control names that maintainer and the changelog's first entry is signed by them:
# the package is the builder's own. The tarball is the same for the same commit, byte for
# byte.
#
#   scripts/source_package.sh OUT_DIR [TREE-ISH]
#   cd OUT_DIR/vilppu-VERSION && dpkg-buildpackage -us -uc
set -euo pipefail

out=${1:?usage: source_package.sh OUT_DIR [TREE-ISH]}
tree=${2:-HEAD}
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

version="$(git -C "$root" show "$tree:debian/changelog" | sed -n '1s/^vilppu (\([^)]*\)).*/\1/p')"
upstream=${version%-*}
project="$(git -C "$root" show "$tree:CMakeLists.txt" |
  sed -n 's/^project(vilppu VERSION \([0-9.]*\).*/\1/p')"
if [[ -z $upstream || $upstream != "$project" ]]; then
  echo "source package: debian/changelog says $version, CMakeLists.txt $project" >&2
  exit 1
fi

form='^[^<>]+ <[^<> ]+@[^<> ]+>$'
if [[ -n ${VILPPU_MAINTAINER:-} && ! $VILPPU_MAINTAINER =~ $form ]]; then
  echo "source package: VILPPU_MAINTAINER must be \"Name <address>\", not '$VILPPU_MAINTAINER'" >&2
  exit 2
fi

mkdir -p "$out"
tarball="$out/vilppu_$upstream.orig.tar.xz"
git -C "$root" archive --format=tar --prefix="vilppu-$upstream/" "$tree" | xz -9 -T1 >"$tarball"
rm -rf "$out/vilppu-$upstream"
tar -xf "$tarball" -C "$out"
src="$out/vilppu-$upstream"

if [[ -n ${VILPPU_MAINTAINER:-} ]]; then
  # The name and address as they are, whatever characters they hold.
  VILPPU_MAINTAINER="$VILPPU_MAINTAINER" perl -0pi -e \
    's/^Maintainer: .*$/Maintainer: $ENV{VILPPU_MAINTAINER}/m' "$src/debian/control"
  VILPPU_MAINTAINER="$VILPPU_MAINTAINER" perl -0pi -e \
    's/^ -- [^\n]*?(  [A-Z][a-z]{2}, )/ -- $ENV{VILPPU_MAINTAINER}$1/m' "$src/debian/changelog"
fi
echo "$tarball"
echo "$src"
