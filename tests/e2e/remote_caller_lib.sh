# A remote caller's demo and a free loopback port, for the end-to-end tests of telnet callers
# (sourced). Needs $source, $python and $work.

# The demo with a DOOR.SYS for a remote caller on COM2: $1 is the caller's name.
prepare_remote_demo() {
  rm -rf "$work/demo"
  cp -r "$source/demo" "$work/demo"
  rm -f "$work/demo/bbs/nwork/callers.log" "$work/demo/tribbs/display/"*.bbs
  mkdir -p "$work/demo/bbs"
  {
    printf '%s\r\n' "COM2:" 38400 8 1 Y Y Y Y Y "$1" "Springfield, IL" 555-1234 \
      555-5678 SECRET 110 5 12/31/99 2700 45 GR
    for n in $(seq 21 35); do printf 'filler %s\r\n' "$n"; done
    printf '%s\r\n' Tess "filler 37" Y
  } >"$work/demo/bbs/DOOR.SYS"
}

free_port() {
  "$python" -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}
