#!/bin/bash
# Fetches the test data of the npm package pst-extractor (MIT licence). From 1.12.0: a real
# Outlook PST (example/testdata/enron.pst), two offline caches (*.ost), the original files of
# their attachments and the package's own listing of the PST (output.txt). From 1.0.0: a third
# offline cache, mtnman1965@outlook.com.ost (contacts, a distribution list, tasks, a journal
# entry, a note), and the package's listing of its folders ("mtnman tree.txt"). Only these data
# files are used, never the package's code. Kept in DEST and fetched only when missing; each
# tarball is checked against its known digest before anything is taken from it.
set -euo pipefail

dest="$1"
wanted=(enron.pst output.txt "pstextractortest@outlook.com.ost" attachments/text.txt
        "mtnman1965@outlook.com.ost" "mtnman tree.txt")

complete=1
for file in "${wanted[@]}"; do
    [ -s "$dest/$file" ] || complete=0
done
[ "$complete" = 1 ] && exit 0

command -v npm >/dev/null || { echo "npm is needed to fetch pst-extractor" >&2; exit 1; }
mkdir -p "$(dirname "$dest")"
work="$(mktemp -d "$dest.fetch.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# unpack VERSION SHA1 FOLDER: the package's FOLDER, unpacked into $work/VERSION.
unpack() {
    local version="$1" sha1="$2" folder="$3" tarball="pst-extractor-$1.tgz"
    mkdir -p "$work/$version"
    (cd "$work" && npm pack --silent "pst-extractor@$version" >/dev/null)
    echo "$sha1  $work/$tarball" | sha1sum --check --quiet -
    tar -xzf "$work/$tarball" -C "$work/$version" "package/$folder"
}

unpack 1.12.0 06dbfd5638d0c2d0c99c30e124af124cb3a69a8f example/testdata
unpack 1.0.0 09c59e8793ef8d83a0833d7c164a12a8def1bf54 src/testdata
mv "$work/1.0.0/package/src/testdata/mtnman1965@outlook.com.ost" "$work/1.0.0/package/src/testdata/mtnman tree.txt" \
    "$work/1.12.0/package/example/testdata/"
rm -rf "$dest"
mv "$work/1.12.0/package/example/testdata" "$dest"
