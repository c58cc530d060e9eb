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

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA = 0, 1, 3


class Telnet:
    def __init__(self, sock):
        self.sock = sock
        self.state = "data"

    def _answer(self, verb, option):
        if verb == WILL:
            reply = DO if option in (BINARY, ECHO, SGA) else DONT
        elif verb == DO:
            reply = WILL if option in (BINARY, SGA) else WONT
        else:
            return
        self.sock.sendall(bytes([IAC, reply, option]))

    def data(self, chunk):
        """The door's bytes without the telnet commands, answering them on the way."""
        out = bytearray()
        for b in chunk:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    out.append(b)
            elif self.state == "iac":
                if b == IAC:
                    out.append(b)
                    self.state = "data"
                elif b in (WILL, WONT, DO, DONT):
                    self.verb = b
                    self.state = "option"
                elif b == SB:
                    self.state = "sub"
                else:
                    self.state = "data"
            elif self.state == "option":
                self._answer(self.verb, b)
                self.state = "data"
            elif self.state == "sub":
                if b == IAC:
                    self.state = "sub-iac"
            elif self.state == "sub-iac":
                self.state = "data" if b == SE else "sub"
        return bytes(out)


def main():
    port = int(sys.argv[1])
    sock = socket.create_connection(("127.0.0.1", port))
    telnet = Telnet(sock)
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
