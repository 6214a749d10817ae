# Sourced by the benchmark scripts: machine_line prints the conditions a figure was measured in,
#   machine cores=<cores> pinned=<cores this run may use> load1=<load average> sha=<yes|no> avx2=<..> avx512f=<..>
machine_line() {
  local flags
  flags=$(grep -m1 '^flags' /proc/cpuinfo)
  has() { case " ${flags#*:} " in *" $1 "*) echo yes ;; *) echo no ;; esac; }
  printf 'machine cores=%s pinned=%s load1=%s sha=%s avx2=%s avx512f=%s\n' "$(nproc --all)" "$(nproc)" \
    "$(cut -d' ' -f1 /proc/loadavg)" "$(has sha_ni)" "$(has avx2)" "$(has avx512f)"
}
