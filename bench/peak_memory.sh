# Sourced by the memory benches. wait_measuring_peak PID: samples the peak
# resident memory (VmHWM) of process PID alone (a background job of this
# shell) until it ends, waits for it, and leaves the peak, in kB, in
# peak_kb. Run in this shell, not in $( ): only it can reap the job.
wait_measuring_peak() {
  local pid=$1 now
  peak_kb=0
  while [ -r "/proc/$pid/status" ]; do
    now=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$now" ] && [ "$now" -gt "$peak_kb" ] && peak_kb=$now
    sleep 0.02
  done
  wait "$pid"
}
