# Sourced by the test command: names its stages and, at its end, prints the wall time and the
# processor time (user and system, of every process the stage waited for) of each.
stage_lines=()
stage_current=""
stage_first_started=$EPOCHREALTIME

# Processor time of this shell's finished children in hundredths of a second, from the kernel's
# account of this shell.
stage_cpu_centiseconds() {
  local stat fields
  read -r stat </proc/$$/stat
  read -ra fields <<<"${stat##*) }"
  # After the name, cutime and cstime are the 14th and 15th fields, in clock ticks.
  echo "$(((fields[13] + fields[14]) * 100 / $(getconf CLK_TCK)))"
}

stage_seconds_since() {
  awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }'
}

stage_record() {
  [ -n "$stage_current" ] || return 0
  stage_lines+=("$(printf '%-11s %7s %7s   %s' "$stage_current" "$(stage_seconds_since "$stage_started")" \
    "$((($(stage_cpu_centiseconds) - stage_cpu_started) / 100))" "$1")")
  stage_current=""
}

# Ends the stage under way and starts the next.
stage() {
  stage_record ok
  stage_current=$1
  stage_started=$EPOCHREALTIME
  stage_cpu_started=$(stage_cpu_centiseconds)
  echo "==== $1"
}

# The table of stage times; the stage under way when the command ends with `status` != 0 failed.
stage_summary() {
  if [ "$1" = 0 ]; then stage_record ok; else stage_record FAILED; fi
  echo
  echo "stage        wall s   cpu s   ($(nproc) processors)"
  printf '%s\n' "${stage_lines[@]}"
  printf '%-11s %7s %7s\n' total "$(stage_seconds_since "$stage_first_started")" "$(($(stage_cpu_centiseconds) / 100))"
}
