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

# The functions below answer in REPLY rather than on standard output: the
# check looks at some four thousand includes, and a subshell for each answer
# made it take minutes on a busy machine.

# floor_of FOLDER: the floor of a module folder, or -1.
floor_of() {
    case "$1" in
        include) REPLY=0 ;;
        numeric) REPLY=1 ;;
        core) REPLY=2 ;;
        zma) REPLY=3 ;;
        languages) REPLY=4 ;;
        evaluate) REPLY=5 ;;
        data | estimate | start | output | datasets) REPLY=6 ;;
        frame) REPLY=7 ;;
        *) REPLY=-1 ;;
    esac
}

# The floors inside core/, by sub-folder.
core_floor_of() {
    case "$1" in
        host) REPLY=0 ;;
        memory) REPLY=1 ;;
        text) REPLY=2 ;;
        data | statements | output) REPLY=3 ;;
        *) REPLY=-1 ;;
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
        REPLY=include
        return
    fi
    if [ "$first" != "$target" ] && [ -d "$first" ]; then
        floor_of "$first"
        if [ "$REPLY" -ge 0 ] || [ "$first" = host ] || [ "$first" = bridge ]; then
            if [ -e "$first/${target#*/}" ]; then
                REPLY=$first
                return
            fi
        fi
    fi
    if [ -e "include/$target" ]; then
        REPLY=include
        return
    fi
    REPLY=$own
}

# An include from one file of core/ to another: down a floor inside core/, or
# within its own sub-folder.
check_core_include() {
    local file=$1 target=$2
    [ "${target%%/*}" = core ] || return 0
    local own_sub to_sub rest
    rest=${file#*/}
    own_sub=${rest%%/*}
    rest=${target#*/}
    to_sub=${rest%%/*}
    [ "$own_sub" = "$to_sub" ] && return 0
    local own_floor to_floor
    core_floor_of "$own_sub"
    own_floor=$REPLY
    core_floor_of "$to_sub"
    to_floor=$REPLY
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

# check_include FILE FOLDER TARGET: one include of a file in FOLDER.
check_include() {
    local file=$1 own=$2 target=$3
    local to own_floor to_floor
    include_folder "$target" "$own"
    to=$REPLY
    if [ "$to" = core ] && [ "$own" = core ]; then
        check_core_include "$file" "$target"
        return
    fi
    [ "$to" = "$own" ] && return
    case "$own" in
        host | bridge)
            if [ "$to" != include ]; then
                echo "upward include: $file includes \"$target\" ($to/ is not shared with $own/)"
                status=1
            fi
            return
            ;;
    esac
    floor_of "$own"
    own_floor=$REPLY
    floor_of "$to"
    to_floor=$REPLY
    if [ "$to_floor" -lt 0 ] || [ "$to_floor" -gt "$own_floor" ]; then
        echo "upward include: $file includes \"$target\" ($own/ may not reach $to/)"
        status=1
    elif [ "$to_floor" -eq "$own_floor" ]; then
        echo "sideways include: $file includes \"$target\" ($own/ may not reach $to/)"
        status=1
    fi
}

# Every quoted include of every source, read in one pass per folder: one
# "file:target" line each, in the order of the sorted file names.
for folder in $module_folders host bridge; do
    [ -d "$folder" ] || continue
    while IFS= read -r line; do
        file=${line%%:*}
        check_include "$file" "$folder" "${line#*:}"
    done < <(find "$folder" \( -name '*.h' -o -name '*.cc' \) -print0 | sort -z |
        xargs -0 -r sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/; T; F; p' |
        sed -n 'N; s/\n/:/p')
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
