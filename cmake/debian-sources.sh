#!/usr/bin/env bash
# Prints deb-src entries (deb822) for the Debian archives that this machine's apt
# already uses for binary packages, with their own keys, so that `apt-get source`
# fetches from where apt-get install does. Reads the sources given as arguments:
# deb822 files (*.sources) and one-line files (*.list).
set -euo pipefail

is_debian_archive() { [[ $1 =~ /debian(-security)?/?$ ]]; }

from_deb822() {
    # Stanzas are separated by empty lines; a stanza of Types: deb becomes one of
    # Types: deb-src with the same archive, suites, components and key.
    awk -v RS= -v ORS='\n\n' '{
        out = ""; binary = 0; debian = 0; enabled = 1
        n = split($0, lines, "\n")
        for (i = 1; i <= n; i++) {
            line = lines[i]
            if (line ~ /^#/) continue
            if (line ~ /^Types:/) {
                if ((" " substr(line, 7) " ") ~ /[ \t]deb[ \t]/) binary = 1
                line = "Types: deb-src"
            }
            if (line ~ /^URIs:/ && line ~ /\/debian(-security)?\/?([ \t]|$)/) debian = 1
            if (line ~ /^Enabled:[ \t]*no/) enabled = 0
            out = out line "\n"
        }
        if (binary && debian && enabled) printf "%s\n", out
    }' "$1"
}

from_one_line() {
    # deb [options] URI suite components...
    local type options uri suite components
    while read -r type rest; do
        [ "$type" = deb ] || continue
        options=""
        if [[ $rest == \[* ]]; then
            options="${rest%%]*}]"; rest="${rest#*] }"
        fi
        read -r uri suite components <<<"$rest"
        is_debian_archive "$uri" || continue
        printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n' "$uri" "$suite" "$components"
        [[ $options =~ signed-by=([^] ]+) ]] && printf 'Signed-By: %s\n' "${BASH_REMATCH[1]}"
        echo
    done <"$1"
}

for file in "$@"; do
    [ -f "$file" ] || continue
    case "$file" in
    *.sources) from_deb822 "$file" ;;
    *.list) from_one_line "$file" ;;
    esac
done
