#!/bin/sh
# The Brambix uninstaller, installed as "remove.exe" beside the programs.
#
# Removes what the installer wrote and nothing else:
#   - the installed files in this script's own folder (the two programs, the
#     page sound, this script, and any archive entry left under its archive
#     name because a rename failed), then the folder itself if it is empty;
#   - the menu files of the group "Brambix V1.7";
#   - the uninstall entry in the registry store.
# Settings files and anything else in the folder stay; nothing is removed
# recursively. The folders are found the way the platform layer finds them.
set -eu

group_id=brambix-v1-7
uninstall_key='HKEY_LOCAL_MACHINE\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\BRAMBIX'

# $1 without trailing slashes (but "/" stays), in $stripped.
strip_slashes() {
    stripped=$1
    while [ "${#stripped}" -gt 1 ] && [ "${stripped%/}" != "$stripped" ]; do
        stripped=${stripped%/}
    done
}

home=${HOME:-/tmp}

# An XDG folder counts only when it is an absolute path.
case ${XDG_DATA_HOME-} in
/*) strip_slashes "$XDG_DATA_HOME"; data_home=$stripped ;;
*) data_home=$home/.local/share ;;
esac
case ${XDG_CONFIG_HOME-} in
/*) strip_slashes "$XDG_CONFIG_HOME"; config_home=$stripped ;;
*) config_home=$home/.config ;;
esac

if [ -n "${BRAMBIX_REGISTRY_DIR-}" ]; then
    strip_slashes "$BRAMBIX_REGISTRY_DIR"
else
    case ${XDG_CONFIG_HOME-} in
    /*) strip_slashes "$XDG_CONFIG_HOME/brambix" ;;
    *) strip_slashes "$home/.config/brambix" ;;
    esac
fi
registry_dir=$stripped
store=$registry_dir/registry.ini

# The install folder: where this script lies.
case $0 in
*/*) folder=${0%/*} ;;
*) folder=. ;;
esac
[ -n "$folder" ] || folder=/
cd -P -- "$folder"
folder=$PWD

# ---- the uninstall entry: the key's section and those of any sub-keys go,
# every other byte of the store stays as it is. The new store is written
# beside the old one and renamed over it, under the lock the layer's writers
# take on the folder.
removed_entry=no
rewrite_store() (
    target=$store
    if [ -L "$target" ]; then
        target=$(readlink -f -- "$target") || exit 1
    fi
    dir=${target%/*}
    if command -v flock >/dev/null 2>&1; then
        exec 9<"$dir" || exit 1
        flock 9 || exit 1
    fi
    tmp=$(mktemp "$dir/.registry.ini.XXXXXX") || exit 1
    trap 'rm -f -- "$tmp"' EXIT
    # The last line may lack its line end; it is written back without one.
    records=$(wc -l <"$target") || exit 1
    lastnl=1
    if [ -n "$(tail -c 1 <"$target")" ]; then
        records=$((records + 1))
        lastnl=0
    fi
    cp -p -- "$target" "$tmp" || exit 1
    BRAMBIX_KEY=$uninstall_key BRAMBIX_RECORDS=$records BRAMBIX_LASTNL=$lastnl LC_ALL=C awk '
        BEGIN { key = tolower(ENVIRON["BRAMBIX_KEY"]); drop = 0 }
        {
            line = $0
            sub(/\r$/, "", line)
            sub(/^[ \t]*/, "", line)
            if (substr(line, 1, 1) == "[") {
                name = substr(line, 2)
                close_at = index(name, "]")
                if (close_at) name = substr(name, 1, close_at - 1)
                sub(/^[ \t]*/, "", name)
                sub(/[ \t]*$/, "", name)
                name = tolower(name)
                drop = (name == key || substr(name, 1, length(key) + 1) == key "\\")
            }
            if (drop) next
            if (NR == ENVIRON["BRAMBIX_RECORDS"] + 0 && ENVIRON["BRAMBIX_LASTNL"] == "0") printf "%s", $0
            else print
        }' <"$target" >"$tmp" || exit 1
    if cmp -s -- "$target" "$tmp"; then
        exit 3  # no such section: the store stays untouched
    fi
    mv -f -- "$tmp" "$target" || exit 1
)

if [ -f "$store" ]; then
    if rewrite_store; then
        removed_entry=yes
    else
        status=$?
        if [ "$status" -ne 3 ]; then
            printf 'remove.exe: cannot rewrite %s; nothing was removed\n' "$store" >&2
            exit 1
        fi
    fi
fi

# ---- the menu group and its three items.
menu_files=0
for f in \
    "$data_home/applications/$group_id-wendlow.desktop" \
    "$data_home/applications/$group_id-harbeck.desktop" \
    "$data_home/applications/$group_id-uninstall.desktop" \
    "$data_home/desktop-directories/$group_id.directory" \
    "$config_home/menus/applications-merged/$group_id.menu"; do
    if [ -f "$f" ] || [ -L "$f" ]; then
        rm -f -- "$f"
        menu_files=$((menu_files + 1))
    fi
done

# ---- the installed files, then the folder when nothing else is left in it.
files=0
for name in wendlow.exe harbeck.exe pager.wav remove.exe \
    client.eng client.ger server.eng server.ger; do
    f=$folder/$name
    if [ -f "$f" ] || [ -L "$f" ]; then
        rm -f -- "$f"
        files=$((files + 1))
    fi
done
cd /
if [ "$folder" != / ] && rmdir -- "$folder" 2>/dev/null; then
    folder_note="the folder $folder"
else
    folder_note="kept the folder $folder with the other files in it"
fi

if [ "$removed_entry" = yes ]; then entry_note="the uninstall entry"; else entry_note="no uninstall entry"; fi
printf 'Brambix V1.7 removed: %s files, %s menu files, %s, %s.\n' \
    "$files" "$menu_files" "$entry_note" "$folder_note"
