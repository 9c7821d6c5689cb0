# What scripts/run-tests.sh reads from a pass's log, sourced by it (and by
# tests/scripts/test_counts_test.cmake).

# counts LOG: "passed failed not_run" from a pass's log: the CTest summaries
# and the lines "test-fuzz: ok|FAILED" and "end-to-end run passed|failed"
# summed; not_run is what the lines "tests to run: N" (the pass's CTest listing)
# announced less the tests the CTest summaries account for, "-" without such a
# line.
counts() {
  awk '
    /tests passed, [0-9]+ tests? failed out of [0-9]+/ {
      for (i = 1; i <= NF; i++) if ($i == "out") { total = $(i + 2) }
      for (i = 1; i <= NF; i++) if ($i == "failed" && $(i - 1) ~ /tests?/) { bad = $(i - 2) }
      p += total - bad; f += bad; ran += total
    }
    /tests to run: [0-9]+$/ { listed += $NF; announced = 1 }
    /^test-fuzz: ok / { p++ }
    /^test-fuzz: FAILED / { f++ }
    /^end-to-end run passed/ { p++ }
    /^end-to-end run failed/ { f++ }
    END {
      n = listed - ran
      printf "%d %d %s\n", p, f, (announced ? (n > 0 ? n : 0) : "-")
    }' "$1"
}

# pass_counts STATUS LOG: counts of a pass that ended with exit status
# STATUS; a failed pass counts one failure when no test failed (it failed
# before any test ran, or after all).
pass_counts() {
  local p f n
  read -r p f n < <(counts "$2")
  if [ "$1" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  echo "$p $f $n"
}

# pass_line NAME STATUS SECONDS LOG: the summary's line for a pass, e.g.
# "windows      FAILED: 1 passed, 1 failed, 420 not run, 95 s".
pass_line() {
  local p f n
  read -r p f n < <(pass_counts "$2" "$4")
  printf '%-12s %s: %d passed, %d failed' "$1" "$([ "$2" -eq 0 ] && echo ok || echo FAILED)" "$p" "$f"
  if [ "$n" != - ] && [ "$n" -gt 0 ]; then printf ', %d not run' "$n"; fi
  printf ', %d s\n' "$3"
}

# failures LOG: each test a pass's CTest log shows failing (or timing out),
# with its last status ("Failed", or "Failed, passed on a second try" where
# CTest ran it again) and the first lines of its first failing run's output
# that say why (Qt Test's FAIL! and Loc:, GoogleTest's failure lines), so that
# the end of a long run's output names what to look at. Nothing when every
# test passed at once.
failures() {
  awk '
    /^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: / {
      line = $0
      sub(/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: /, "", line)
      name = line; sub(/ +\.\.\.*.*/, "", name)
      status = line; sub(/.*\.\.\.* *(\*\*\*)?/, "", status); sub(/ +[0-9.]+ sec$/, "", status)
      current = ""
      if (status == "Passed") { if (name in first) last[name] = "Passed"; next }
      if (status == "Skipped" || status == "Not Run") next
      if (!(name in first)) { first[name] = status; order[++n] = name; current = name }
      last[name] = status
      next
    }
    /^ *Start +[0-9]+: / { current = ""; next }
    current != "" && k[current] < 6 && (/^FAIL!|^   Loc:|Failure$|^Expected|^ +Which is|^ +Actual|^ +Expected|^Value of|error/) {
      why[current, ++k[current]] = substr($0, 1, 200)
    }
    END {
      for (i = 1; i <= n && i <= 10; i++) {
        t = order[i]
        print "  " t ": " first[t] (last[t] == "Passed" ? ", passed on a second try" : "")
        for (j = 1; j <= k[t]; j++) print "    " why[t, j]
      }
      if (n > 10) print "  and " (n - 10) " more"
    }' "$1"
}
