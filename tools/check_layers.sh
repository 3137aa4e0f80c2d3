#!/usr/bin/env bash
# Checks that every #include of the tree stays inside its layer.
#
#   tools/check_layers.sh [ROOT]     ROOT is the tree to check (the one this
#                                    script lives in unless given)
#
# Each .h and .cpp file belongs to the first row below whose folder it is in,
# and may include the headers of its own row, the C and C++ standard library
# and system headers in <...>, and the project paths its row lists. A quoted
# include is a path from the root ("machine/uart.h"); one without a folder
# part is a file next to the includer. An include in <...> whose first part
# is a folder of the project is a project path too. Folders missing from the
# tree are skipped. Prints one line per violation and exits 1, or prints one
# summary line and exits 0.
set -euo pipefail

# ---- the layers ------------------------------------------------------------
# An entry ending in / is a whole folder, one with * a pattern, any other one
# file. "-" allows nothing, "*" anything. The first row that matches a file
# is its row, so a subfolder comes before its parent.
monitor='monitor/core/ monitor/serial/ monitor/nmea/ monitor/screens/ machine/pc.h machine/program.h console/console.h'
read -r -d '' LAYERS <<EOF || true
# folder             may include
monitor/builds/      $monitor monitor/builds/ nmea0183/
monitor/             $monitor
machine/             console/screen.h console/console.h console/cp437.h
console/             -
terminal/            console/ machine/
lines/               machine/line.h nmea0183/ demo/
host/                machine/ console/ terminal/ lines/ nmea0183/ demo/
nmea0183/            -
demo/                nmea0183/
tests/               *
bench/               *
fuzz/                *
EOF
# Rows whose includes may not mention NMEA at all.
NO_NMEA='machine/'
# The only rows that may include a curses header (besides the "*" rows).
CURSES_ROWS='terminal/'
CURSES_HEADERS='^(curses\.h|ncurses\.h|ncursesw/.*|ncurses/.*|term\.h)$'

# ---- the check -------------------------------------------------------------
root=${1:-$(dirname "$0")/..}
cd "$root"

rows=() allows=()
while read -r folder allowed; do
    [[ -z $folder || $folder == \#* ]] && continue
    rows+=("$folder")
    allows+=("$allowed")
done <<<"$LAYERS"

# Whether PATH is one of ENTRY (a folder/, a pattern or a file).
covers() {  # ENTRY PATH
    local glob=$1
    [[ $glob == */ ]] && glob+='*'
    # shellcheck disable=SC2053  # the entry is a pattern
    [[ $2 == $glob ]]
}

# The index of PATH's row, or nothing when no row holds it.
row_of() {  # PATH
    local i
    for i in "${!rows[@]}"; do
        if covers "${rows[i]}" "$1"; then
            echo "$i"
            return
        fi
    done
}

# Whether any of the space-separated ENTRIES covers PATH.
any_covers() {  # ENTRIES PATH
    local entry list
    read -ra list <<<"$1"  # the patterns stay unexpanded
    for entry in "${list[@]}"; do
        covers "$entry" "$2" && return 0
    done
    return 1
}

# The project's top folders: a <...> include starting with one is a project path.
top_folders=" "
for folder in "${rows[@]}"; do top_folders+="${folder%%/*} "; done
for dir in */; do top_folders+="${dir%/} "; done

scan=()
for i in "${!rows[@]}"; do
    top=${rows[i]%%/*}
    if [[ ${allows[i]} != '*' && -d $top && " ${scan[*]} " != *" $top "* ]]; then scan+=("$top"); fi
done

violations=0 includes=0 files=0
report() {  # FILE LINE ROW-FOLDER SPELLING [WHY]
    echo "$1:$2: $3 may not include $4${5:+ ($5)}"
    violations=$((violations + 1))
}

if ((${#scan[@]} > 0)); then
    mapfile -t sources < <(find "${scan[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) | LC_ALL=C sort)
else
    sources=()
fi
files=${#sources[@]}

while IFS=$'\t' read -r file line spelling; do
    includes=$((includes + 1))
    row=$(row_of "$file")
    [[ -z $row ]] && continue
    allowed=${allows[row]}
    [[ $allowed == '*' ]] && continue
    folder=${rows[row]}
    header=${spelling:1:${#spelling}-2}

    if any_covers "$NO_NMEA" "$file" && [[ ${header,,} == *nmea* ]]; then
        report "$file" "$line" "$folder" "$spelling" "no NMEA in this layer"
        continue
    fi
    if [[ $header =~ $CURSES_HEADERS ]] && ! any_covers "$CURSES_ROWS" "$file"; then
        report "$file" "$line" "$folder" "$spelling" "curses only in $CURSES_ROWS"
        continue
    fi

    if [[ $spelling == \<* ]]; then
        [[ $header == */* && $top_folders == *" ${header%%/*} "* ]] || continue  # a system header
        target=$header
    elif [[ $header == */* ]]; then
        target=$header
    else
        target=$(dirname "$file")/$header
    fi
    [[ $(row_of "$target") == "$row" ]] && continue  # its own row's files
    [[ $allowed != - ]] && any_covers "$allowed" "$target" && continue
    report "$file" "$line" "$folder" "$spelling"
done < <(((files > 0)) && awk '
    match($0, /^[ \t]*#[ \t]*include[ \t]*("[^"]+"|<[^>]+>)/) {
        s = substr($0, RSTART, RLENGTH)
        sub(/^[ \t]*#[ \t]*include[ \t]*/, "", s)
        print FILENAME "\t" FNR "\t" s
    }' "${sources[@]}")

# ---- the DOS program's edge ----------------------------------------------
# A program of monitor/ sees the machine as a DOS program sees a PC: through
# the declarations of its edge. It may not name the devices' state, nor
# reach a header of the machine's insides through any chain of includes.
EDGE_ROWS='monitor/'
EDGE_HEADERS='machine/pc.h machine/program.h console/console.h'
MACHINE_INTERNALS='uarts|pic|cpu|config_epoch|trace_on|uart_state|pic_state|cpu_state|bus'

# The project headers FILE includes with quotes, as paths from the root.
quoted_includes() {  # FILE
    local spelling
    while read -r spelling; do
        if [[ $spelling == */* ]]; then echo "$spelling"; else echo "$(dirname "$1")/$spelling"; fi
    done < <(sed -n 's/^[ \t]*#[ \t]*include[ \t]*"\([^"]*\)".*/\1/p' "$1")
}

for file in "${sources[@]}"; do
    any_covers "$EDGE_ROWS" "$file" || continue
    # Names of the machine's insides, outside comments.
    while IFS=: read -r line text; do
        report "$file" "$line" "monitor/" "the machine's insides" "it names ${text}"
    done < <(sed 's://.*$::' "$file" | grep -noEw "$MACHINE_INTERNALS" | sort -u -t: -k2,2 || true)
    # Every header reached through the edge's own headers.
    seen=" " queue=() via=()
    for h in $(quoted_includes "$file"); do
        any_covers "$EDGE_HEADERS" "$h" && queue+=("$h") && via+=("$h")
    done
    while ((${#queue[@]} > 0)); do
        h=${queue[0]} v=${via[0]}
        queue=("${queue[@]:1}") via=("${via[@]:1}")
        [[ $seen == *" $h "* ]] && continue
        seen+="$h "
        if [[ $h == machine/* || $h == console/* ]] && ! any_covers "$EDGE_HEADERS" "$h"; then
            report "$file" 1 "monitor/" "\"$h\"" "reached through \"$v\""
            continue
        fi
        [[ -f $h ]] || continue
        for next in $(quoted_includes "$h"); do
            queue+=("$next")
            via+=("$v")
        done
    done
done

if ((violations > 0)); then
    echo "layers: $violations forbidden includes (of $includes in $files files)" >&2
    exit 1
fi
echo "layers: $includes includes in $files files, all within their layers"
