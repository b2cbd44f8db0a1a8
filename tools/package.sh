#!/bin/bash
# Builds the Debian package with Debian's own tools (debhelper through
# dpkg-buildpackage, from debian/), then checks it with lintian:
#   bash tools/package.sh [OUTPUT-DIR]       (default: dist/)
# gives OUTPUT-DIR/chroma_<version>_<arch>.deb and its -dbgsym package.
# The version is the one of debian/changelog followed by the commit:
# <version>+git<commits>.<hash>, so that a later commit's package upgrades an
# earlier one's. The source is copied first (tracked and new files, as
# git sees them), so the tree and its build folders are left as they were.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE="$PWD"
OUT="${1:-dist}"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"

bash tools/install-deps.sh

# 1. The version: the changelog's, and the commit when there is one.
base="$(dpkg-parsechangelog -l debian/changelog -S Version)"
version="$base"
if git -C "$SOURCE" rev-parse -q --verify HEAD >/dev/null 2>&1; then
  count="$(git -C "$SOURCE" rev-list --count HEAD)"
  hash="$(git -C "$SOURCE" rev-parse --short=10 HEAD)"
  version="${base}+git${count}.${hash}"
fi

# 2. A copy of the source, under a folder of its own.
work="$(mktemp -d "${TMPDIR:-/tmp}/chroma-package.XXXXXX")"
trap 'rm -rf -- "$work"' EXIT
# The tools' own temporary files (lintian leaves some) go with it.
mkdir "$work/tmp"
export TMPDIR="$work/tmp"
tree="$work/chroma-$version"
mkdir "$tree"
if git -C "$SOURCE" rev-parse -q --verify HEAD >/dev/null 2>&1; then
  git -C "$SOURCE" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$SOURCE/$f" ] && printf '%s\0' "$f"; done |
    tar -C "$SOURCE" --null -T - -cf - | tar -C "$tree" -xf -
else
  tar -C "$SOURCE" --exclude='./build*' --exclude=./dist -cf - . | tar -C "$tree" -xf -
fi

# 3. The changelog's top entry names this version.
if [ "$version" != "$base" ]; then
  {
    echo "chroma ($version) unstable; urgency=medium"
    echo
    echo "  * Built from commit $hash."
    echo
    echo " -- $(dpkg-parsechangelog -l debian/changelog -S Maintainer)  $(date -R)"
    echo
    cat debian/changelog
  } > "$tree/debian/changelog"
fi

# 4. The binary packages, unsigned.
(cd "$tree" && dpkg-buildpackage -b -us -uc -j"$(nproc)")

# 5. Into the output folder, then lintian's report (errors fail the build).
arch="$(dpkg-architecture -qDEB_HOST_ARCH)"
deb="chroma_${version}_${arch}.deb"
rm -f -- "$OUT"/chroma_*.deb "$OUT"/chroma-dbgsym_*.deb "$OUT"/chroma-dbgsym_*.ddeb
for f in "$work"/chroma_"${version}"_"${arch}".deb "$work"/chroma-dbgsym_"${version}"_"${arch}".*deb; do
  [ -e "$f" ] && cp -- "$f" "$OUT/"
done
echo "lintian $deb:"
lintian --fail-on error --info "$OUT/$deb"
echo "built $OUT/$deb"
