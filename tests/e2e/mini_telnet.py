"""A plain telnet client for a caller in a terminal (a tmux pane), with the standard library only.

Connects to 127.0.0.1:PORT, answers option offers as a plain telnet client does (BINARY and
SGA both ways, the server's ECHO), passes the door's bytes to the terminal (code page 437 as UTF-8) and the
terminal's keys to the door, so the terminal itself answers the door's cursor-position request.
Ends when the door hangs up, printing "Connection closed." below the screen.

Usage: mini_telnet.py PORT
"""

import os
import select
import socket
import sys
import termios
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from telnet_options import IAC, TelnetReader, reply  # noqa: E402


def main():
    port = int(sys.argv[1])
    sock = socket.create_connection(("127.0.0.1", port))

    def answer(verb, option):
        data = reply(verb, option)
        if data:  # WONT and DONT need none
            sock.sendall(data)

    telnet = TelnetReader(answer)
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    try:
        while True:
            ready, _, _ = select.select([0, sock], [], [])
            if sock in ready:
                chunk = sock.recv(4096)
                if not chunk:
                    break
                # The door speaks code page 437; the terminal shows UTF-8.
                os.write(1, telnet.data(chunk).decode("cp437").encode())
            if 0 in ready:
                keys = os.read(0, 512)
                if not keys:
                    break
                sock.sendall(keys.replace(bytes([IAC]), bytes([IAC, IAC])))
    finally:
        termios.tcsetattr(0, termios.TCSADRAIN, saved)
    os.write(1, b"\r\nConnection closed.\r\n")


if __name__ == "__main__":
    main()
