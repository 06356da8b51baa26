# SPDX-License-Identifier: Apache-2.0
# Bash completion for tinctora. Installed as
# share/bash-completion/completions/tinctora; works with plain bash too
# (source it from ~/.bashrc).

# Image files (JPEG, TIFF, PNG, any case) and folders matching $1.
_tinctora_images() {
  local name
  COMPREPLY=()
  while IFS= read -r name; do
    if [[ -d $name ]]; then
      COMPREPLY+=("$name")
    else
      case ${name,,} in
        *.jpg | *.jpeg | *.tif | *.tiff | *.png) COMPREPLY+=("$name") ;;
      esac
    fi
  done < <(compgen -f -- "$1")
}

# Any file or folder matching $2, each prefixed with $1 (-iFILE, -oFILE:
# ICC profiles, *.icc and *.icm, and parameter files of any name).
# Behind a prefix bash cannot tell folders, so they get their "/" here and
# no space follows, to go on into them.
_tinctora_files() {
  local name
  COMPREPLY=()
  while IFS= read -r name; do
    if [[ -n $1 && -d $name ]]; then
      COMPREPLY+=("$1$name/")
      compopt -o nospace 2>/dev/null
    else
      COMPREPLY+=("$1$name")
    fi
  done < <(compgen -f -- "$2")
}

_tinctora() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local i
  compopt -o filenames 2>/dev/null

  # After "--" every word is a file (unless "--" was the value of an option
  # that takes the next word).
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- && ${COMP_WORDS[i - 1]} != --@(files-from|output-folder|if-exists|max-pixels|input-profile|depth|png-level|png-filter) ]]; then
      _tinctora_images "$cur"
      return
    fi
  done

  # --files-from LIST, and --files-from=LIST (bash splits the word at "=").
  if [[ $prev == --files-from ]] ||
    [[ $prev == = && $COMP_CWORD -ge 2 && ${COMP_WORDS[COMP_CWORD - 2]} == --files-from ]]; then
    _tinctora_files "" "$cur"
    return
  fi

  # --max-pixels N: a number, nothing to offer.
  if [[ $prev == --max-pixels ]] ||
    [[ $prev == = && $COMP_CWORD -ge 2 && ${COMP_WORDS[COMP_CWORD - 2]} == --max-pixels ]]; then
    return
  fi

  # --output-folder DIR: folders only.
  if [[ $prev == --output-folder ]] ||
    [[ $prev == = && $COMP_CWORD -ge 2 && ${COMP_WORDS[COMP_CWORD - 2]} == --output-folder ]]; then
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    return
  fi

  # --input-profile WHAT: its one word.
  if [[ $prev == --input-profile ]] ||
    [[ $prev == = && $COMP_CWORD -ge 2 && ${COMP_WORDS[COMP_CWORD - 2]} == --input-profile ]]; then
    compopt +o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -W "embedded" -- "$cur")
    return
  fi

  # --depth N: its two values.
  if [[ $prev == --depth ]] ||
    [[ $prev == = && $COMP_CWORD -ge 2 && ${COMP_WORDS[COMP_CWORD - 2]} == --depth ]]; then
    compopt +o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -W "8 16" -- "$cur")
    return
  fi

  # --png-level N: its ten levels.
  if [[ $prev == --png-level ]] ||
    [[ $prev == = && $COMP_CWORD -ge 2 && ${COMP_WORDS[COMP_CWORD - 2]} == --png-level ]]; then
    compopt +o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -W "0 1 2 3 4 5 6 7 8 9" -- "$cur")
    return
  fi

  # --png-filter WHAT: its two words.
  if [[ $prev == --png-filter ]] ||
    [[ $prev == = && $COMP_CWORD -ge 2 && ${COMP_WORDS[COMP_CWORD - 2]} == --png-filter ]]; then
    compopt +o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -W "adaptive none" -- "$cur")
    return
  fi

  # --if-exists WHAT: its three words.
  if [[ $prev == --if-exists ]] ||
    [[ $prev == = && $COMP_CWORD -ge 2 && ${COMP_WORDS[COMP_CWORD - 2]} == --if-exists ]]; then
    compopt +o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -W "overwrite skip unique" -- "$cur")
    return
  fi

  case $cur in
    -i* | -o*)
      _tinctora_files "${cur:0:2}" "${cur:2}"
      ;;
    -a*)
      mapfile -t COMPREPLY < <(compgen -W "-a0 -a1 -a2 -a3" -- "$cur")
      ;;
    -*)
      compopt +o filenames 2>/dev/null
      # Read into the array, so that "-?" is never taken as a file pattern.
      mapfile -t COMPREPLY < <(compgen -W "-a0 -a1 -a2 -a3 -bs -d -e -f -g -gl -gm -gh -i -o -pp -q -s -sr -sg -sb
        -v -version -credits -? --help --version --files-from --null --embed-profile --max-pixels
        --output-folder --if-exists --input-profile --depth --png-level --png-filter --" -- "$cur")
      ;;
    *)
      _tinctora_images "$cur"
      ;;
  esac
}

complete -F _tinctora tinctora
