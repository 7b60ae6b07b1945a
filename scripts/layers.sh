#!/usr/bin/env bash
# The includes between the layers of src/ (cmake/layers.txt), checked: exits 1 when a file
# includes a header of a higher layer, or when folders include each other round a cycle.
#   scripts/layers.sh          the includes between layers, counted, then the check
#   scripts/layers.sh --files  every include from one folder into another, file by file
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/src"

# folder -> layer rank and name, from the table; "*" for the folders not named.
ranks=$(awk '!/^#/ && NF { n++; for (i = 2; i <= NF; i++) print $i, n, $1 }' "$root/cmake/layers.txt")
rank_of() {
    awk -v f="$1" '$1 == f { print $2, $3; found = 1; exit } END { if (!found) exit 1 }' <<<"$ranks" ||
        awk '$1 == "*" { print $2, $3; exit }' <<<"$ranks"
}

folders=$(find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
table=$(for f in $folders; do echo "$f $(rank_of "$f")"; done)

# Every include of a header in another folder: "file header".
includes=$(grep -rE --include='*.hpp' --include='*.cpp' '^\s*#\s*include\s+"[^"/]+/' $folders |
    sed -E 's|^([^:]+):\s*#\s*include\s+"([^"]+)".*|\1 \2|' |
    awk 'NR == FNR { known[$1] = 1; next } { split($1, a, "/"); split($2, b, "/");
         if (b[1] in known && a[1] != b[1]) print }' <(echo "$table") - | sort -u)

report=$(awk '
    NR == FNR { rank[$1] = $2; layer[$1] = $3; next }
    {
        split($1, a, "/"); split($2, b, "/")
        from = a[1]; to = b[1]
        pair = layer[from] " -> " layer[to]
        count[pair]++
        if (rank[to] > rank[from]) print "UPWARD", $1, "->", $2, "(" pair ")"
    }
    END { for (p in count) print "count", p, count[p] }' <(echo "$table") <(echo "$includes"))

if [[ "${1:-}" == "--files" ]]; then
    awk '{ print $1 " -> " $2 }' <<<"$includes"
    exit 0
fi

echo "Includes between layers (from -> to: count):"
grep '^count' <<<"$report" | sed 's/^count //' | sort | awk '{ printf "  %-24s %5d\n", $1 " " $2 " " $3, $4 }'

status=0
if grep -q '^UPWARD' <<<"$report"; then
    echo "Includes that point up:"
    grep '^UPWARD' <<<"$report" | sed 's/^UPWARD /  /'
    status=1
fi

# Folder cycles: tsort names the folders of each loop.
edges=$(awk '{ split($1, a, "/"); split($2, b, "/"); print b[1], a[1] }' <<<"$includes" | sort -u)
if ! loops=$(tsort <<<"$edges" 2>&1 >/dev/null) || [[ -n "$loops" ]]; then
    echo "Folders that include each other round a cycle:"
    sed -E 's/^tsort: -: input contains a loop:/  a loop of:/; s/^tsort: /    /' <<<"$loops"
    status=1
fi

[[ $status == 0 ]] && echo "No include points up; no folder cycle."
exit $status
