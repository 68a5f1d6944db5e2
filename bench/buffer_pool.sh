# Sourced by benchmark scripts that keep their tables in the server's memory: grows the InnoDB
# buffer pool for the run and puts it back afterwards.
# Needs: the array `client` (the mariadb client with its connection options).
#
#   grow_buffer_pool BYTES   grows the pool to BYTES when it is smaller; waits until it is
#   restore_buffer_pool      gives it back its size from before (call it from the EXIT trap)

pool_before=""

grow_buffer_pool() {
  local want=$1 pool
  pool=$("${client[@]}" -N -e "SELECT @@innodb_buffer_pool_size")
  [ "$pool" -lt "$want" ] || return 0
  pool_before=$pool
  "${client[@]}" -e "SET GLOBAL innodb_buffer_pool_size = $want"
  for _ in $(seq 1 120); do
    [ "$("${client[@]}" -N -e "SELECT @@innodb_buffer_pool_size")" -ge "$want" ] && break
    sleep 0.5
  done
}

restore_buffer_pool() {
  if [ -n "$pool_before" ]; then
    "${client[@]}" -e "SET GLOBAL innodb_buffer_pool_size = $pool_before" >/dev/null 2>&1 || true
  fi
}
