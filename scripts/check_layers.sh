#!/usr/bin/env bash
# Checks that the procedure module is built floor on floor: every include
# points down (never sideways: no phase includes another), and the libraries link each
# other without a cycle.  Exits 1 naming each offence.
#
# Floors, from the ground up:
#   include/                               records shared by everything
#   numeric/                               numerical library
#   core/                                  services every phase uses, in
#                                          floors of its own: core/host/;
#                                          core/memory/; core/text/; then
#                                          core/data/ core/statements/
#                                          core/output/ (none includes another)
#   zma/                                   matrix library
#   languages/                             model languages, parameter table
#   evaluate/                              model evaluation
#   data/ estimate/ start/ output/ datasets/
#                                          the phases (none includes another)
#   frame/                                 procedure entry and run driver
# host/ and bridge/ are programs of their own: they may include include/ and
# their own folder only.  tests/, bench/ and examples/ may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

floor_of() {
    case "$1" in
        include) echo 0 ;;
        numeric) echo 1 ;;
        core) echo 2 ;;
        zma) echo 3 ;;
        languages) echo 4 ;;
        evaluate) echo 5 ;;
        data | estimate | start | output | datasets) echo 6 ;;
        frame) echo 7 ;;
        *) echo -1 ;;
    esac
}

# The floors inside core/, by sub-folder.
core_floor_of() {
    case "$1" in
        host) echo 0 ;;
        memory) echo 1 ;;
        text) echo 2 ;;
        data | statements | output) echo 3 ;;
        *) echo -1 ;;
    esac
}

# The phases compute into records and the run driver hands them on, so no
# phase includes another.
status=0
module_folders="include numeric core zma languages evaluate data estimate start output datasets frame"

# The folder an include names: include/ for the generated header of the
# message numbers; its first path component when that is a source folder,
# else include/ (the include path resolves it there), else the including
# file's own folder.
include_folder() {
    local target=$1 own=$2
    local first=${target%%/*}
    if [ "$target" = host/message_numbers.h ]; then
        echo include
        return
    fi
    if [ "$first" != "$target" ] && [ -d "$first" ] &&
        [ "$(floor_of "$first")" -ge 0 -o "$first" = host -o "$first" = bridge ]; then
        if [ -e "$first/${target#*/}" ]; then
            echo "$first"
            return
        fi
    fi
    if [ -e "include/$target" ]; then
        echo include
        return
    fi
    echo "$own"
}

# An include from one file of core/ to another: down a floor inside core/, or
# within its own sub-folder.
check_core_include() {
    local file=$1 target=$2
    [ "${target%%/*}" = core ] || return 0
    local own_sub to_sub
    own_sub=$(cut -d/ -f2 <<<"$file")
    to_sub=$(cut -d/ -f2 <<<"$target")
    [ "$own_sub" = "$to_sub" ] && return 0
    local own_floor to_floor
    own_floor=$(core_floor_of "$own_sub")
    to_floor=$(core_floor_of "$to_sub")
    if [ "$own_floor" -lt 0 ] || [ "$to_floor" -lt 0 ]; then
        echo "core/ in no sub-folder: $file includes \"$target\" (place both in a floor of core/)"
        status=1
    elif [ "$to_floor" -gt "$own_floor" ]; then
        echo "upward include: $file includes \"$target\" (core/$own_sub/ may not reach core/$to_sub/)"
        status=1
    elif [ "$to_floor" -eq "$own_floor" ]; then
        echo "sideways include: $file includes \"$target\" (core/$own_sub/ may not reach core/$to_sub/)"
        status=1
    fi
}

check_file() {
    local file=$1 own=$2
    local own_floor
    own_floor=$(floor_of "$own")
    while IFS= read -r target; do
        local to
        to=$(include_folder "$target" "$own")
        if [ "$to" = core ] && [ "$own" = core ]; then
            check_core_include "$file" "$target"
            continue
        fi
        [ "$to" = "$own" ] && continue
        case "$own" in
            host | bridge)
                if [ "$to" != include ]; then
                    echo "upward include: $file includes \"$target\" ($to/ is not shared with $own/)"
                    status=1
                fi
                continue
                ;;
        esac
        local to_floor
        to_floor=$(floor_of "$to")
        if [ "$to_floor" -lt 0 ] || [ "$to_floor" -gt "$own_floor" ]; then
            echo "upward include: $file includes \"$target\" ($own/ may not reach $to/)"
            status=1
        elif [ "$to_floor" -eq "$own_floor" ]; then
            echo "sideways include: $file includes \"$target\" ($own/ may not reach $to/)"
            status=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
}

for folder in $module_folders host bridge; do
    [ -d "$folder" ] || continue
    while IFS= read -r file; do
        check_file "$file" "$folder"
    done < <(find "$folder" -name '*.h' -o -name '*.cc' | sort)
done

# The link graph of the module's libraries, as CMake sees it.
graph_dir=$(mktemp -d)
trap 'rm -rf "$graph_dir"' EXIT
cmake -S . -B "$graph_dir/build" -DPELOX_TESTS=OFF --graphviz="$graph_dir/deps.dot" >/dev/null
sed -n 's|.*// \(pelox_[A-Za-z0-9_]*\) -> \(pelox_[A-Za-z0-9_]*\)$|\1 \2|p' "$graph_dir/deps.dot" |
    sort -u >"$graph_dir/edges"
if ! tsort "$graph_dir/edges" >/dev/null 2>"$graph_dir/loops"; then
    echo "the libraries link each other in a loop:"
    sed 's/^/  /' "$graph_dir/loops"
    status=1
fi

[ $status -eq 0 ] && echo "layers: every include points down; the library graph has no cycle"
exit $status
