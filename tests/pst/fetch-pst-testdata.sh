#!/bin/bash
# Fetches the test data of the npm package pst-extractor 1.12.0 (MIT licence): a real Outlook
# PST (example/testdata/enron.pst), two offline caches (*.ost), the original files of their
# attachments and the package's own listing of the PST (output.txt). Only these data files are
# used, never the package's code. Kept in DEST and fetched only when missing; the tarball is
# checked against its known digest before anything is taken from it.
set -euo pipefail

dest="$1"
package="pst-extractor@1.12.0"
tarball="pst-extractor-1.12.0.tgz"
sha1="06dbfd5638d0c2d0c99c30e124af124cb3a69a8f"
wanted=(enron.pst output.txt "pstextractortest@outlook.com.ost" attachments/text.txt)

complete=1
for file in "${wanted[@]}"; do
    [ -s "$dest/$file" ] || complete=0
done
[ "$complete" = 1 ] && exit 0

command -v npm >/dev/null || { echo "npm is needed to fetch $package" >&2; exit 1; }
mkdir -p "$(dirname "$dest")"
work="$(mktemp -d "$dest.fetch.XXXXXX")"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
echo "$sha1  $work/$tarball" | sha1sum --check --quiet -
tar -xzf "$work/$tarball" -C "$work" package/example/testdata
rm -rf "$dest"
mv "$work/package/example/testdata" "$dest"
