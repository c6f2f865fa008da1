# Sourced by the scripts that build. halvex_jobs prints how many jobs a build
# (and the test run) may run at once: HALVEX_JOBS when set, one per core
# otherwise.
halvex_jobs() {
  local jobs=${HALVEX_JOBS:-$(nproc)}
  if [[ ! $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "HALVEX_JOBS must be a whole number of jobs, 1 or more (it is '$jobs')" >&2
    return 2
  fi
  echo "$jobs"
}
