"""The telnet side of the test callers, with the standard library only: the commands taken out
of the server's bytes, and option offers answered as a plain telnet client answers them (BINARY
and SGA both ways, the server's ECHO; everything else refused)."""

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA = 0, 1, 3


def reply(verb, option):
    """The bytes a plain telnet client sends back to an offer; none for WONT and DONT."""
    if verb == WILL:
        answer = DO if option in (BINARY, ECHO, SGA) else DONT
    elif verb == DO:
        answer = WILL if option in (BINARY, SGA) else WONT
    else:
        return b""
    return bytes([IAC, answer, option])


class TelnetReader:
    """Takes the telnet commands out of the server's bytes; calls on_option(verb, option) for
    each WILL, WONT, DO or DONT. Subnegotiations are skipped whole, across reads."""

    def __init__(self, on_option):
        self.on_option = on_option
        self.state = "data"
        self.verb = 0

    def data(self, chunk):
        """The data bytes of chunk (a doubled IAC as one 255)."""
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
                    self.verb, self.state = b, "option"
                elif b == SB:
                    self.state = "sb"
                else:
                    self.state = "data"
            elif self.state == "option":
                self.on_option(self.verb, b)
                self.state = "data"
            elif self.state == "sb":
                if b == IAC:
                    self.state = "sb-iac"
            elif self.state == "sb-iac":
                self.state = "data" if b == SE else "sb"
        return bytes(out)
