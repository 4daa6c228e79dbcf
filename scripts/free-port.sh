# Sourced by run.sh and scripts/own-runtime.sh: free_port [EXCEPT] prints a port on which nothing on
# this machine accepts connections, other than EXCEPT, from 20000 up to below the kernel's range for
# outgoing connections (so that no client takes it meanwhile); it fails, printing nothing, when 500
# tries found none.
free_port() {  # [EXCEPT]
  local port first=20000 last
  last=$(( $(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768) - 1 ))
  [ "$last" -gt "$first" ] || last=32767
  for _ in $(seq 1 500); do
    port=$((first + RANDOM % (last - first + 1)))
    if [ "$port" != "${1:-}" ] && ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}
