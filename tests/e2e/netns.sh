# Runs the rest of a test inside new network and mount namespaces where the test hosts resolve
# to this machine and a CA made for the run is trusted system-wide, so the shipped build talks
# real HTTPS to a local server. Needs root; otherwise the test is skipped (status 77).
# Source it first thing; it re-executes the calling script inside the namespaces.
if [ -z "${VELKO_IN_NETNS:-}" ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    echo "SKIP: needs root and unshare for private network and mount namespaces"
    exit 77
  fi
  VELKO_IN_NETNS=1 exec unshare --net --mount --fork -- "$BASH" "$0" "$@"
fi

netns_hosts=(panel.velko.ir x.y.sub.velko.ir deep.sub.velko.ir velko.ir evil.example velko.ir.evil.example evilvelko.ir)

netns_setup() {
  local dir=$1 host sans=""
  ip link set lo up
  # With only 127.0.0.1 the resolver's address-config rule drops every answer from /etc/hosts.
  ip addr add 127.0.0.2/8 dev lo
  {
    echo "127.0.0.1 localhost"
    for host in "${netns_hosts[@]}"; do echo "127.0.0.1 $host"; done
  } >"$dir/hosts"
  mount --bind "$dir/hosts" /etc/hosts

  for host in "${netns_hosts[@]}"; do sans+="${sans:+,}DNS:$host"; done
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=velko test CA" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=panel.velko.ir" -keyout "$dir/server.key" \
    -out "$dir/server.csr" 2>/dev/null
  printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\n' "$sans" >"$dir/ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
    -days 2 -extfile "$dir/ext" -out "$dir/server.pem" 2>/dev/null
  cat /etc/ssl/certs/ca-certificates.crt "$dir/ca.pem" >"$dir/bundle.crt"
  mount --bind "$dir/bundle.crt" /etc/ssl/certs/ca-certificates.crt

  # The sandboxed web process reaches the display only through its socket file; a folder of
  # our own keeps X servers of other namespaces from replacing it.
  mkdir -p /tmp/.X11-unix
  mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
}

# Starts the test server; sets $server_pid.
netns_start_server() {
  local dir=$1 report=$2 extra=${3:-}
  : >"$report"
  node "$(dirname "${BASH_SOURCE[0]}")/panel_server.mjs" "$dir/server.pem" "$dir/server.key" "$report" $extra \
    >"$dir/server.log" 2>&1 &
  server_pid=$!
  e2e_pids+=("$server_pid")
  for _ in $(seq 100); do grep -q listening "$dir/server.log" 2>/dev/null && return 0; sleep 0.05; done
  fail "test server did not start: $(cat "$dir/server.log")"
}

# Waits until the report file has a report named $2.
wait_report() {
  local report=$1 name=$2 limit=${3:-60}
  for _ in $(seq $((limit * 10))); do
    grep -q "\"name\":\"$name\"" "$report" 2>/dev/null && return 0
    sleep 0.1
  done
  [ -f "$e2e_tmp/shell.log" ] && { echo "shell log:"; grep -v a11y "$e2e_tmp/shell.log" | tail -n 20; } >&2
  [ -n "${app_pid:-}" ] && ! kill -0 "$app_pid" 2>/dev/null && echo "the shell is no longer running" >&2
  [ -n "${OUT_DIR:-}" ] && screenshot "$OUT_DIR/no-$name-report.png" 2>/dev/null && echo "screen: $OUT_DIR/no-$name-report.png" >&2
  fail "no '$name' report within ${limit}s; reports: $(cat "$report")"
}
