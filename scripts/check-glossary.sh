#!/usr/bin/env bash
# Checks the English texts against the glossary (ui/i18n/glossary.txt): the
# translations of ui/i18n/rs485-debugger_en.ts and the string literals of
# rs485ctl. Prints each text that uses a forbidden variant with the term to use
# instead, and exits 1 when there is any.
set -uo pipefail
cd "$(dirname "$0")/.."
glossary=ui/i18n/glossary.txt
ts=ui/i18n/rs485-debugger_en.ts
for file in "$glossary" "$ts"; do
  [ -r "$file" ] || { echo "check-glossary: cannot read $file" >&2; exit 1; }
done

# One text a line: the translations, their XML entities decoded.
ts_texts=$(grep -oP '<translation>\K[^<]*(?=</translation>)' "$ts" |
  sed -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&apos;/'"'"'/g' -e 's/&quot;/"/g' -e 's/&amp;/\&/g')
# The command line's: the string literals of its sources, comments left out.
# Raw strings (the manual pages of --help) a line each, then the other literals.
cli_texts=$(cat cli/*.cpp cli/*.h modbus/Outcome.h | perl -0777 -ne '
  while (/R"([^(\s"]*)\((.*?)\)\1"/gs) { print "$2\n" }
  s/R"([^(\s"]*)\(.*?\)\1"//gs;
  s{/\*.*?\*/}{}gs;
  s{//[^\n]*}{}g;
  while (/"((?:[^"\\\n]|\\.)*)"/g) { print "$1\n" }')

bad=0
rules=0
while IFS= read -r line; do
  case "$line" in '' | '#'*) continue ;; esac
  # The variants may hold "|": the fields are split at the first and last " | ".
  preferred=${line%% | *}
  rest=${line#* | }
  where=${rest##* | }
  forbidden=${rest% | *}
  where=${where// /}
  rules=$((rules + 1))
  texts=""
  case "$where" in
    ts) texts="$ts_texts" ;;
    cli) texts="$cli_texts" ;;
    both) texts="$ts_texts"$'\n'"$cli_texts" ;;
    *) echo "check-glossary: $glossary: unknown scope '$where' in: $line" >&2; exit 1 ;;
  esac
  if hits=$(grep -iP -- "$forbidden" <<<"$texts"); then
    while IFS= read -r hit; do
      echo "check-glossary: \"$hit\": use \"$preferred\" (not /$forbidden/, $where)"
    done <<<"$hits"
    bad=1
  fi
done <"$glossary"
[ "$rules" -gt 0 ] || { echo "check-glossary: no rules in $glossary" >&2; exit 1; }
[ "$bad" -eq 0 ] && echo "check-glossary: $rules rules hold for $(wc -l <<<"$ts_texts") translations and $(wc -l <<<"$cli_texts") command-line texts"
exit $bad
