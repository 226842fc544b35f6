# Sourced by the archive and cross-build tests: the folders of recordings
# and the rules revision each was played under. A folder is either one whose
# file `revision` names it (the cross-build corpus) or one holding revN/
# folders (tests/recordings).
#
# recording_folders FOLDER...: prints "REVISION PATH" for each, PATH absolute.
recording_folders() {
  local top sub
  for top in "$@"; do
    top="$(cd "$top" && pwd)"
    if [[ -f "$top/revision" ]]; then
      echo "$(tr -d '[:space:]' <"$top/revision") $top"
      continue
    fi
    for sub in "$top"/rev*/; do
      [[ -d "$sub" && "$(basename "$sub")" =~ ^rev([0-9]+)$ ]] && echo "${BASH_REMATCH[1]} ${sub%/}"
    done
  done
}
