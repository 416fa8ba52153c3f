#!/usr/bin/python3
"""A cellular router's AT command interface (as on its telnet port) for the controller's modem
task, on one TCP listener on 127.0.0.1. Each connection is greeted with a password prompt; the
password (73920 unless --password) unlocks it. Commands end in CR; each answer leaves in one
write: the command echoed while echo is on (ATE0 turns it off for the modem, later connections
too; --no-echo starts so), the answer's text between line ends and "OK" (or "ERROR"). The identity (ATI0 model, ATI3 ESN, AT*NETPHONE? phone number), the
operator (AT*NETOP?), the signal (AT*NETRSSI?, dBm) and the provisioning outcome are settable;
--silent accepts connections and never answers, --close-after N closes a connection after N
commands.

The simulator checks what it is sent against the controller's dialogues, command text by command
text in order, and prints one line per connection when it ends:

    dialogue detection: 7 commands in order
    dialogue activation-gsm: 16 commands in order
    dialogue MISMATCH at 3: expected 'AT*DPORT=3001\\r', got 'AT*DPORT=3002\\r'

Every command is also printed as it arrives ("command 'ATI0\\r'"); output is flushed per line.

    modemsim.py --port 2332 --operator 'AT&T 310410' --rssi -72 --apn isp.example
    modemsim.py --port 12332 --provision refuse
"""

import argparse
import select
import socket
import sys

PASSWORD = "73920"
GREETING = "\r\nPassword: "

# The controller's dialogues: each command text in order (a None element is checked by the
# provisioning rows below).
DETECTION = ["73920\r", "ATE0\r", "AT*TELNETTIMEOUT=20\r", "ATI3\r", "ATI0\r", "AT*NETOP?\r",
             "AT*NETPHONE?\r"]
POLL = ["73920\r", "AT*TELNETTIMEOUT=20\r", "AT*NETRSSI?\r"]
ACTIVATION = ["73920\r", "AT*TELNETTIMEOUT=20\r", "AT*DPORT=3001\r", "AT*HOSTPRIVMODE=0\r",
              "AT*MODEMNAME=#NETPHONE\r", "AT*DOMAIN=eairlink.com\r",
              "AT*IPMANAGER1=edns2.eairlink.com\r", "AT*IPMGRUPDATE1=255\r",
              "AT*IPMANAGER2=eairlink.com\r", "AT*IPMGRUPDATE2=255\r", "AT&W\r", "AT*NETRSSI?\r"]


def dialogues(args):
    gsm = [f"AT*NETAPN={args.apn}\r", f"AT*NETUID={args.user}\r",
           f"AT*NETPW={args.account_password}\r", "AT&W\r"]
    cdma = [f"AT*PROVISION2={args.msl},{args.mdn},{args.msid}\r"]
    return {"detection": DETECTION, "poll": POLL, "activation": ACTIVATION,
            "activation-gsm": ACTIVATION + gsm, "activation-cdma": ACTIVATION + cdma}


def judge(commands, known):
    """The dialogue the commands complete, or where they leave every dialogue."""
    for name, expected in known.items():
        if commands == expected:
            return f"dialogue {name}: {len(commands)} commands in order"
    best, at = None, -1
    for name, expected in known.items():
        n = 0
        while n < min(len(commands), len(expected)) and commands[n] == expected[n]:
            n += 1
        if n > at:
            best, at = expected, n
    if at == len(commands):
        return f"dialogue cut short after {at} commands"
    wanted = repr(best[at]) if at < len(best) else "nothing more"
    return f"dialogue MISMATCH at {at}: expected {wanted}, got {commands[at]!r}"


class Session:
    def __init__(self, conn, args, known):
        self.conn = conn
        self.args = args
        self.known = known
        self.buffer = b""
        self.unlocked = False
        self.commands = []
        self.settings = {}

    def answer(self, command, text=None, ok=True):
        out = command + "\n" if self.args.echo else ""
        if text is not None:
            out += "\r\n" + text + "\r\n"
        out += "\r\nOK\r\n" if ok else "\r\nERROR\r\n"
        self.conn.sendall(out.encode("latin-1"))

    def handle(self, command):
        args = self.args
        line = command.rstrip("\r")
        if not self.unlocked:
            if line == args.password:
                self.unlocked = True
                self.answer(command)
            else:
                self.answer(command, ok=False)
            return
        upper = line.upper()
        reads = {"ATI0": args.model, "ATI3": args.esn, "AT*NETOP?": args.operator,
                 "AT*NETPHONE?": args.phone, "AT*NETRSSI?": args.rssi}
        if upper in reads:
            self.answer(command, reads[upper])
        elif upper == "ATE0":
            self.answer(command)  # echoed: the command arrived while echo was on
            self.args.echo = False  # a setting of the modem: later connections too
        elif upper == "AT&W":
            self.answer(command)
        elif upper.startswith("AT*PROVISION2="):
            if args.provision == "ok":
                self.answer(command)
            elif args.provision == "refuse":
                self.answer(command, ok=False)
        elif upper.startswith("AT*NETPW=") and args.provision == "refuse":
            self.answer(command, ok=False)
        elif upper.startswith("AT*") and "=" in line:
            key, value = line.split("=", 1)
            self.settings[key] = value
            self.answer(command)
        else:
            self.answer(command, ok=False)

    def feed(self, data):
        """False once the connection is to be closed."""
        self.buffer += data
        while b"\r" in self.buffer:
            raw, self.buffer = self.buffer.split(b"\r", 1)
            command = raw.decode("latin-1").lstrip("\n") + "\r"
            self.commands.append(command)
            print(f"command {command!r}", flush=True)
            if len(self.commands) > self.args.close_after:
                return False
            if not self.args.silent:
                self.handle(command)
        return True

    def end(self):
        print(judge(self.commands, self.known) if self.commands else "dialogue empty",
              flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, required=True, help="TCP port on 127.0.0.1")
    parser.add_argument("--password", default=PASSWORD)
    parser.add_argument("--model", default="Raven-E EV-DO")
    parser.add_argument("--esn", default="0x60250A1C")
    parser.add_argument("--phone", default="5145550123")
    parser.add_argument("--operator", default="Verizon Wireless")
    parser.add_argument("--rssi", default="-72", help="the signal answer (dBm)")
    parser.add_argument("--provision", choices=["ok", "refuse", "silent"], default="ok",
                        help="outcome of AT*PROVISION2 (refuse also refuses AT*NETPW)")
    parser.add_argument("--apn", default="isp.example")
    parser.add_argument("--user", default="sign")
    parser.add_argument("--account-password", default="secret")
    parser.add_argument("--msl", default="417093")
    parser.add_argument("--mdn", default="5145550123")
    parser.add_argument("--msid", default="5145550199")
    parser.add_argument("--no-echo", dest="echo", action="store_false",
                        help="start with echo off (as after an ATE0)")
    parser.add_argument("--silent", action="store_true", help="never answer")
    parser.add_argument("--close-after", type=int, default=1 << 30,
                        help="close a connection after this many commands")
    args = parser.parse_args()
    known = dialogues(args)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(4)
    print(f"modemsim: listening on 127.0.0.1:{args.port}", flush=True)
    sessions = {}
    try:
        while True:
            ready, _, _ = select.select([listener] + list(sessions), [], [])
            for sock in ready:
                if sock is listener:
                    conn, _ = listener.accept()
                    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                    sessions[conn] = Session(conn, args, known)
                    print("connect", flush=True)
                    if not args.silent:
                        conn.sendall(GREETING.encode())
                    continue
                session = sessions[sock]
                try:
                    data = sock.recv(4096)
                except OSError:
                    data = b""
                if not data or not session.feed(data):
                    session.end()
                    print("close", flush=True)
                    del sessions[sock]
                    sock.close()
    except KeyboardInterrupt:
        return 0


if __name__ == "__main__":
    sys.exit(main())
