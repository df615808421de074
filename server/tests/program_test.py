#!/usr/bin/env python3
"""End-to-end tests of the server program varn over real sockets, with a
client of their own (request framing, answer parsing, Blowfish through
libcrypto; see front_client.py).

Usage: program_test.py SCENARIO BUILD SOURCE SCRATCH [--clients N] [--queries N]

BUILD is the build folder (server/varn, modules/, tools/), SOURCE the source
folder, SCRATCH a folder of the test's own. Scenarios:
  lifecycle  registration switches, one server per user, signals, closing
             without clients, a start whose port is taken
  service    the service form under a stand-in service manager: readiness
             only once listening, models written back before the stop is
             reported, failed starts exit non-zero
  load       many clients at once, all answered correctly, while slow and
             malformed clients wait for their own deadlines
  session    a client's whole session: login, the demonstration model, every
             built-in command, client tasks with text, node and node-set
             arguments, a secure project; a second client sees its own state
  crash      the server killed (SIGKILL) at each step of writing a model
             back, and at each write of a copy to a new name; the next start
             loses no model and lists no damaged copy
  fulldisk   a file-size limit in place of a full disk: write-backs fail
             without ending the server, and a stop that cannot write a
             model back says so in the log and its status
  runaway    a task that never ends: stopped at the time limit while the
             others wait, and by SIGTERM, SIGINT and SIGHUP, with the models
             written back
  flood      1,000 idle connections from one address: newcomers from other
             addresses get in and are served at their usual rate
Prints one line per checked step; exits non-zero on the first failure.
"""
import argparse
import atexit
import os
import pty
import re
import resource
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from front_client import Blowfish, exchange, key_text  # noqa: E402

ARGS = None
STEP_TIMEOUT = 60  # seconds any one step may take before the test gives up


def fail(message):
    print("FAIL " + message)
    sys.stdout.flush()
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def ok(message):
    print("ok " + message)
    sys.stdout.flush()


# ---- The program folder and the server --------------------------------------------

PROJECTS = """<?xml version="1.0"?>
<Projects>
\t<Admin name="boss"></Admin>
\t<Project>
\t\t<Name>Open</Name>
\t\t<Home>.\\</Home>
\t\t<Users><User name="writer"></User><User name="reader" access="read"></User></Users>
\t</Project>
\t<Project secure="yes">
\t\t<Name>Vault</Name>
\t\t<Home>vault</Home>
\t\t<Users><User name="keyed" access="admin">{key}</User></Users>
\t</Project>
</Projects>
"""


class Home:
    """A program folder: projects.xml, Models with the demonstration model,
    Archives, System with the demonstration module, settings and the runtime
    folder of its own."""

    def __init__(self, name, port=0, key_blob=""):
        self.path = os.path.join(ARGS.scratch, name)
        shutil.rmtree(self.path, ignore_errors=True)
        for folder in ("Models", "Archives", "System", "settings", "user", "vault/Models", "vault/System",
                       "vault/Archives"):
            os.makedirs(os.path.join(self.path, folder))
        os.makedirs(os.path.join(self.path, "run"), mode=0o700)
        built = os.path.join(ARGS.build, "modules")
        shutil.copy(os.path.join(built, "Models", "Demo.vdb"), os.path.join(self.path, "Models", "Demo.vdb"))
        shutil.copy(os.path.join(built, "System", "Demo.vvm"), os.path.join(self.path, "System", "Demo.vvm"))
        with open(os.path.join(self.path, "projects.xml"), "w") as f:
            f.write(PROJECTS.format(key=key_blob))
        self.set_port(port)

    def set_port(self, port, **settings):
        with open(os.path.join(self.path, "settings", "machine.reg"), "w") as f:
            f.write('[Software\\Fenmoor\\VARN]\n"Port"=dword:%08x\n' % port)
            for name, value in settings.items():
                f.write('"%s"=dword:%08x\n' % (name, value))

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if k not in ("NOTIFY_SOCKET", "INVOCATION_ID")}
        env.update(VARN_HOME=self.path + "/", VARN_MACHINE_SETTINGS=os.path.join(self.path, "settings"),
                   VARN_USER_SETTINGS=os.path.join(self.path, "user"),
                   VARN_RUNTIME_DIR=os.path.join(self.path, "run"))
        env.update(extra)
        return env

    def file(self, *parts):
        return os.path.join(self.path, *parts)

    def log(self):
        try:
            with open(self.file("varn.log"), "rb") as f:
                return f.read().decode("latin-1")
        except FileNotFoundError:
            return ""


def varn():
    return os.path.join(ARGS.build, "server", "varn")


STARTED = []  # every server started, killed at the end if still running (a failed step leaves one)


@atexit.register
def kill_servers():
    for process in STARTED:
        if process.poll() is None:
            process.kill()
            process.wait()


class Server:
    """The program in the foreground, with its standard output read."""

    def __init__(self, home, args=("-server", "-log"), stdin=subprocess.DEVNULL, preexec=None, **env):
        self.home = home
        self.process = subprocess.Popen([varn()] + list(args), cwd=home.path, env=home.env(**env),
                                        stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        preexec_fn=preexec)
        STARTED.append(self.process)
        self.output = b""
        self.port = None

    def read_until(self, pattern, timeout=STEP_TIMEOUT):
        """Reads standard output until the pattern matches; the match or None."""
        deadline = time.monotonic() + timeout
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        try:
            while True:
                match = re.search(pattern, self.output)
                if match:
                    return match
                left = deadline - time.monotonic()
                if left <= 0 or not selector.select(left):
                    return None
                piece = os.read(self.process.stdout.fileno(), 65536)
                if not piece:
                    return re.search(pattern, self.output)
                self.output += piece
        finally:
            selector.close()

    def started(self):
        match = self.read_until(rb"VARN listens on [0-9.]+:([0-9]+)")
        check(match is not None, "the server said where it listens: %r %r" % (self.output, self.stderr()))
        self.port = int(match.group(1))
        return self

    def running(self):
        return self.process.poll() is None

    def signal(self, signo):
        self.process.send_signal(signo)

    def wait(self, timeout=STEP_TIMEOUT):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            fail("the server did not end within %d s" % timeout)

    def stop(self):
        if self.running():
            self.signal(signal.SIGTERM)
        return self.wait()

    def stderr(self):
        if self.process.poll() is None:
            return b""
        return self.process.stderr.read()


def run_program(home, args, **env):
    """Runs the program to its end: (status, standard output, standard error)."""
    done = subprocess.run([varn()] + list(args), cwd=home.path, env=home.env(**env), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=STEP_TIMEOUT)
    return done.returncode, done.stdout, done.stderr


# ---- The client ---------------------------------------------------------------------

def text(t):
    return b"<Text>" + t.encode("latin-1") + b"</Text>"


def model(ident):
    return b'<Model id="' + ident.encode() + b'"></Model>'


def node(name, ident=None, sub=None):
    attributes = b""
    if ident:
        attributes += b' id="' + ident.encode() + b'"'
    if sub:
        attributes += b' sub="' + sub.encode() + b'"'
    return b"<Node" + attributes + b">" + name.encode("latin-1") + b"</Node>"


def query(task, *arguments, module=None):
    head = b"<Query"
    if module is not None:
        head += b' module="' + module.encode() + b'"'
    return head + b' task="' + task.encode() + b'">' + b"".join(arguments) + b"</Query>"


ITEM = re.compile(rb'<(Text|Node|Model)(?: id="([^"]*)")?(?: flags="([^"]*)")?(?: sub="([^"]*)")?>(.*?)</\1>',
                  re.S)
REPLY = re.compile(rb'<Reply(?: module="([^"]*)")?(?: task="([^"]*)")?(?: result="([^"]*)")?>(.*?)</Reply>', re.S)


class Reply:
    def __init__(self, result, items):
        self.result = result
        self.items = items  # (element, id, flags, sub, text)

    def texts(self):
        return [item[4] for item in self.items]

    def __repr__(self):
        return "Reply(%d, %r)" % (self.result, self.items)


def replies(answer):
    """The Replies of an answer document, in order ("OK": none)."""
    if answer == b"OK":
        return []
    check(answer.startswith(b"<VARN>") and answer.endswith(b"</VARN>"), "an answer document: %r" % answer)
    found = []
    for match in REPLY.finditer(answer):
        items = [(m.group(1).decode(), (m.group(2) or b"").decode(), int(m.group(3) or b"0", 16),
                  (m.group(4) or b"").decode(), m.group(5).decode("latin-1")) for m in ITEM.finditer(match.group(4))]
        found.append(Reply(int(match.group(3) or b"0"), items))
    return found


class Client:
    def __init__(self, port, name="program_test.py", source=None):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=STEP_TIMEOUT,
                                             source_address=(source, 0) if source else None)
        self.cipher = None
        self.name = name

    def send(self, body):
        return exchange(self.sock, b"<VARN>" + body + b"</VARN>", self.cipher)

    def ask(self, task, *arguments, module=None):
        answer = self.send(query(task, *arguments, module=module))
        found = replies(answer)
        return found[0] if found else Reply(0, [])

    def close(self):
        self.sock.close()


# ---- Scenarios ----------------------------------------------------------------------

def scenario_lifecycle():
    home = Home("lifecycle")
    # Registration: writes the settings and ends; unregistration deletes the
    # server's part and keeps the library types.
    status, _, err = run_program(home, ["/RegServer", "-unregserver"])
    check(status == 0, "registration ends with 0: %r" % err)
    classes = open(home.file("settings", "classes.reg")).read()
    machine = open(home.file("settings", "machine.reg")).read()
    check('"Home"="%s/"' % home.path in machine and "vvmfile" in classes and "vlibfile" in classes,
          "registration wrote Home and the file types: %r %r" % (machine, classes))
    status, _, _ = run_program(home, ["-unregserver"])
    classes = open(home.file("settings", "classes.reg")).read()
    check(status == 0 and "[vvmfile]" not in classes and "[vlibfile]" in classes,
          "unregistration removed the module type only: %r" % classes)
    home.set_port(0)
    ok("registration and unregistration")

    # A word that is no switch: how to use the program, status 2, no server.
    for args in (["--help"], ["-server", "help"]):
        status, out, err = run_program(home, args)
        check(status == 2 and b"usage: varn" in err and b"VARN listens" not in out,
              "%r answered with the usage: %d %r %r" % (args, status, out, err))
    ok("a word that is no switch gets the usage and status 2")

    # Temporary files of a server ended while writing: its own names of
    # processes that are gone go at the start; others stay.
    gone = subprocess.Popen(["true"])
    gone.wait()
    leftovers = [".projects.xml.%d-0" % gone.pid, "Models/.Demo.vdb.%d-1" % gone.pid,
                 "Models/sub/.Copy.vdb.%d-4" % gone.pid, "vault/Archives/.Demo.vdb.%d-2" % gone.pid]
    kept = ["Models/.Demo.vdb.%d-3" % os.getpid(), "Models/.notes", "System/.Demo.vvm.%d-1" % gone.pid]
    os.makedirs(home.file("Models", "sub"), exist_ok=True)
    for name in leftovers + kept:
        with open(home.file(name), "w") as f:
            f.write("x")
    server = Server(home).started()
    for name in leftovers:
        check(not os.path.exists(home.file(name)), "the leftover %s removed" % name)
        check("Leftover file removed\t" + home.file(name) in home.log(), "its removal logged: " + name)
    for name in kept:
        check(os.path.exists(home.file(name)), "%s kept" % name)
    ok("leftover temporary files removed at the start")
    status, _, err = run_program(home, ["-server", "-log"])
    check(status == 1 and b"already running!" in err, "a second server refused: %d %r" % (status, err))
    check("already running!" in home.log(), "the refusal is logged")
    ok("one server per user")

    client = Client(server.port)
    check(client.ask("version").texts() == ["6.0.0"], "version answered")
    # Info and Profiler without a Debugger program are greyed: ignored.
    server.signal(signal.SIGUSR1)
    server.signal(signal.SIGUSR2)
    # Exit with a client connected and no terminal to ask: the answer is no.
    server.signal(signal.SIGINT)
    check(server.read_until(rb"There are still clients connected to VARN!") is not None, "the close was refused")
    check(client.ask("version").texts() == ["6.0.0"] and server.running(), "still serving after SIGINT")
    ok("SIGINT with a client and no terminal keeps the server")
    status = server.stop()
    check(status == 0, "SIGTERM ends the server with 0, not %d" % status)
    log = home.log()
    check("Closed" in log and log.rstrip().endswith("normal termination"), "the log's end: %r" % log[-300:])
    client.close()
    ok("SIGTERM closes at once")

    # With a terminal the question is asked, and answered by a line.
    terminal, terminal_side = pty.openpty()
    server = Server(home, stdin=terminal_side).started()
    os.close(terminal_side)
    client = Client(server.port)
    client.ask("version")
    server.signal(signal.SIGINT)
    check(server.read_until(rb"Do you want to close VARN anyway\? \[y/N\] ") is not None, "the question asked")
    os.write(terminal, b"n\n")
    check(server.read_until(rb"VARN keeps running") is not None, "no keeps the server")
    check(client.ask("version").texts() == ["6.0.0"], "still serving")
    server.signal(signal.SIGINT)
    check(server.read_until(rb"(?s)keeps running.*Do you want to close VARN anyway") is not None, "asked again")
    os.write(terminal, b"y\n")
    check(server.wait() == 0, "yes closes the server")
    os.close(terminal)
    client.close()
    ok("with a terminal SIGINT asks, and only yes closes")

    # The end of the session (SIGHUP): models closed, then the program ends.
    server = Server(home).started()
    client = Client(server.port)
    open_and_rename(client)
    server.signal(signal.SIGHUP)
    check(server.wait() == 0, "SIGHUP ends the server with 0")
    check("VARN stopped\tEndSession" in home.log(), "the end of the session logged")
    expect_closed_model(home, "Demo.vdb")
    client.close()
    ok("SIGHUP closes the models and ends")

    # Without ?SERVER the server ends after its last client left.
    server = Server(home, ["-log"]).started()
    client = Client(server.port)
    client.ask("version")
    client.close()
    status = server.wait()
    check(status == 0, "closed itself after the last client, with %d" % status)
    ok("without -server the server closes after its last client")

    # A port that is taken: the start fails with status 1.
    blocker = socket.socket()
    blocker.bind(("0.0.0.0", 0))
    blocker.listen()
    home.set_port(blocker.getsockname()[1])
    status, out, err = run_program(home, ["-server", "-log"])
    blocker.close()
    check(status == 1 and b"cannot listen" in err and b"VARN listens" not in out,
          "a start whose port is taken fails: %d %r %r" % (status, out, err))
    ok("a failed start exits non-zero")


class Manager:
    """A stand-in for the service manager: the socket of $NOTIFY_SOCKET."""

    def __init__(self, home):
        self.path = home.file("run", "notify")
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(self.path)
        self.sock.settimeout(STEP_TIMEOUT)

    def env(self):
        return {"NOTIFY_SOCKET": self.path, "INVOCATION_ID": "0123456789abcdef"}

    def next(self):
        try:
            return self.sock.recv(4096).decode()
        except socket.timeout:
            fail("no message to the service manager within %d s" % STEP_TIMEOUT)

    def pending(self):
        self.sock.setblocking(False)
        try:
            return self.sock.recv(4096).decode()
        except BlockingIOError:
            return None
        finally:
            self.sock.settimeout(STEP_TIMEOUT)


def start_service(home, manager, **env):
    process = subprocess.Popen([varn(), "-SERVICE"], cwd=home.path, env=home.env(**manager.env(), **env),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(manager.next() == "STATUS=start pending", "start pending first")
    ready = manager.next()
    match = re.fullmatch(r"READY=1\nSTATUS=listening on [0-9.]+:([0-9]+)", ready)
    check(match is not None, "readiness: %r" % ready)
    port = int(match.group(1))
    # Ready means listening: the connection is taken at once.
    probe = socket.create_connection(("127.0.0.1", port), timeout=STEP_TIMEOUT)
    probe.close()
    check("VARN started listening on\t%d" % port in home.log(), "listening logged before readiness")
    return process, port


def scenario_service():
    home = Home("service")
    manager = Manager(home)
    process, port = start_service(home, manager)
    ok("readiness reported once listening")
    client = Client(port)
    check(client.ask("version").texts() == ["6.0.0"], "the service answers")
    open_and_rename(client)  # a model with a change to write back
    process.send_signal(signal.SIGTERM)
    check(manager.next() == "STOPPING=1\nSTATUS=stopping", "stopping reported")
    status = process.wait(timeout=STEP_TIMEOUT)
    check(status == 0, "the stop ends with 0, not %d" % status)
    check(manager.next() == "STATUS=stopped", "stopped reported after the end")
    log = home.log()
    check("VARN Knowledge Server\tstarted as Windows Service" in log, "start logged")
    check("VARN Knowledge Server\tstopped running" in log, "stop logged")
    check(log.rstrip().endswith("normal termination"), "end logged")
    expect_closed_model(home, "Demo.vdb")
    check(find_after_restart(home, "Tom"), "the rename survived the stop")
    ok("models written back before the stop was reported")
    client.close()
    ok("SIGTERM stops the service")

    process, port = start_service(home, manager)
    process.send_signal(signal.SIGPWR)
    check(process.wait(timeout=STEP_TIMEOUT) == 0, "system shutdown ends with 0")
    check("VARN Knowledge Server\tsystem shutdown" in home.log(), "system shutdown logged")
    ok("SIGPWR is the system shutdown")

    # A port that is taken: no readiness, status 1.
    blocker = socket.socket()
    blocker.bind(("0.0.0.0", 0))
    blocker.listen()
    home.set_port(blocker.getsockname()[1])
    process = subprocess.Popen([varn(), "-service"], cwd=home.path, env=home.env(**manager.env()),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    status = process.wait(timeout=STEP_TIMEOUT)
    blocker.close()
    messages = []
    while True:
        message = manager.pending()
        if message is None:
            break
        messages.append(message)
    check(status == 1, "a failed start exits with 1, not %d" % status)
    check(not any(m.startswith("READY=1") for m in messages), "never ready: %r" % messages)
    check("Initialization failed" in home.log(), "the failure is logged")
    ok("a service whose port is taken never reports readiness and exits 1")

    # Without a service manager the service form does not start.
    home.set_port(0)
    status, _, _ = run_program(home, ["-service"])
    check(status == 1 and "StartServiceCtrlDispatcher failed" in home.log(), "no service manager: %d" % status)
    ok("-service without a service manager exits 1")
    check_unit_file()


def check_unit_file():
    """The unit file: its settings always, and as systemd reads it when systemd-analyze is there."""
    unit = open(os.path.join(ARGS.source, "server", "varn.service")).read()
    check(re.search(r"^Type=notify$", unit, re.M) and re.search(r"^User=varn$", unit, re.M),
          "Type=notify under a user of its own")
    for setting in ("ProtectSystem=strict", "NoNewPrivileges=yes", "PrivateTmp=yes", "KillSignal=SIGTERM"):
        check(re.search("^" + re.escape(setting) + "$", unit, re.M), "the unit sets " + setting)
    analyze = shutil.which("systemd-analyze")
    if analyze is None:
        ok("unit file not verified by systemd: no systemd-analyze (skipped)")
        return
    copy = os.path.join(ARGS.scratch, "varn.service")
    with open(copy, "w") as f:
        f.write(re.sub(r"^ExecStart=\S+", "ExecStart=" + varn(), unit, flags=re.M))
    done = subprocess.run([analyze, "verify", copy], capture_output=True, timeout=STEP_TIMEOUT)
    problems = [line for line in done.stderr.decode(errors="replace").splitlines() if copy in line]
    check(not problems, "systemd reads the unit without complaint: %r" % problems)
    ok("the unit file verified by systemd-analyze")


def scenario_load():
    home = Home("load")
    server = Server(home).started()
    selector = selectors.DefaultSelector()
    requests = [(b"<VARN>" + query("version") + b"</VARN>", b'<VARN><Reply task="version"><Text>6.0.0</Text>'
                 b"</Reply></VARN>"),
                (b"<VARN>" + query("allNames", text("on")) + b"</VARN>", b"OK"),
                (b"<VARN>" + query("enumVVMs") + b"</VARN>",
                 b'<VARN><Reply task="enumVVMs"><Text>Demo</Text></Reply></VARN>'),
                (b"<VARN>" + query("special", text("what"), text("x")) + b"</VARN>",
                 b'<VARN><Reply task="special" result="-101"><Text>what</Text></Reply></VARN>')]

    class Conn:
        def __init__(self, index):
            self.sock = socket.create_connection(("127.0.0.1", server.port), timeout=STEP_TIMEOUT)
            self.sock.setblocking(False)
            self.index = index
            self.done = 0
            self.buffer = b""
            self.sent_at = 0.0

        def send_next(self):
            request, self.expected = requests[(self.index + self.done) % len(requests)]
            self.sock.sendall(request)
            self.sent_at = time.monotonic()

    # The troublemakers: a client trickling a request a byte at a time, one
    # that sends half a request and falls silent, one that sends garbage.
    trickle = socket.create_connection(("127.0.0.1", server.port))
    silent = socket.create_connection(("127.0.0.1", server.port))
    silent.sendall(b"<VARN><Query task=\"version\"><Text>half")
    garbage = socket.create_connection(("127.0.0.1", server.port))
    garbage.sendall(bytes(range(256)) * 4)
    slow_request = b"<VARN>" + query("version") + b"</VARN>"
    trickled = 0
    trickle_started = trickled_at = time.monotonic()

    conns = [Conn(i) for i in range(ARGS.clients)]
    start = time.monotonic()
    for conn in conns:
        selector.register(conn.sock, selectors.EVENT_READ, conn)
        conn.send_next()
    active = len(conns)
    worst = 0.0
    while active:
        if trickled < len(slow_request) - 1:  # the last byte never comes while the others work
            trickle.sendall(slow_request[trickled:trickled + 1])
            trickled += 1
            trickled_at = time.monotonic()
        events = selector.select(timeout=STEP_TIMEOUT)
        check(events, "answers stopped coming (%d clients waiting)" % active)
        for key, _ in events:
            conn = key.data
            piece = conn.sock.recv(65536)
            check(piece, "client %d lost its connection after %d queries" % (conn.index, conn.done))
            conn.buffer += piece
            if conn.buffer != conn.expected[:len(conn.buffer)]:
                fail("client %d query %d answered %r, not %r" % (conn.index, conn.done, conn.buffer, conn.expected))
            if len(conn.buffer) < len(conn.expected):
                continue
            worst = max(worst, time.monotonic() - conn.sent_at)
            conn.buffer = b""
            conn.done += 1
            if conn.done == ARGS.queries:
                selector.unregister(conn.sock)
                conn.sock.close()
                active -= 1
            else:
                conn.send_next()
    elapsed = time.monotonic() - start
    total = ARGS.clients * ARGS.queries
    ok("%d clients x %d queries answered correctly in %.2f s (%.0f queries/s, slowest answer %.1f ms)"
       % (ARGS.clients, ARGS.queries, elapsed, total / elapsed, worst * 1000))
    # Meanwhile the troublemakers got nothing: the server waits for their
    # requests on their own deadlines, never on its one thread.
    # On a loaded machine the run can outlast their deadlines (10 s without
    # a byte, 30 s for a whole request): then the server has read their
    # requests as far as they came, answered -5 "Socket closed" and closed
    # them, which is as right.
    at_deadline = b'result="-5"><Text>Socket closed</Text></Reply></VARN>'
    for name, sock in (("trickling", trickle), ("silent", silent)):
        sock.setblocking(False)
        try:
            got = sock.recv(4096)
            check(not got or at_deadline in got, "the %s client was answered before its deadline: %r" % (name, got))
        except BlockingIOError:
            pass
    ok("slow and malformed clients wait on their own deadlines")
    now = time.monotonic()
    if now - trickled_at > 8 or now - trickle_started > 25:
        trickle.settimeout(STEP_TIMEOUT)
        answer = b""
        while True:
            piece = trickle.recv(4096)
            if not piece:
                break
            answer += piece
        check(answer == b"" or answer.endswith(at_deadline), "the trickling client ended at its deadline: %r" % answer)
        ok("the trickling client's deadline passed during the run (%.1f s): its request ended there"
           % (now - trickled_at))
    else:
        trickle.sendall(slow_request[-1:])
        trickle.settimeout(STEP_TIMEOUT)
        answer = b""
        while not answer.endswith(b"</VARN>"):
            piece = trickle.recv(4096)
            check(piece, "the trickling client's request was answered")
            answer += piece
        check(answer == requests[0][1], "the trickled request answered: %r" % answer)
        ok("the trickled request answered once complete")
    for sock in (trickle, silent, garbage):
        sock.close()
    check(server.stop() == 0, "the server ends cleanly")


# ---- Sessions with the demonstration model -----------------------------------------

def open_demo(client, name="Demo.vdb"):
    reply = client.ask("open", text(name), module="Demo")
    check(reply.result == 0 and len(reply.items) == 1 and reply.items[0][0] == "Model",
          "Demo.open answers the model: %r" % reply)
    return reply.items[0][1]


def open_and_rename(client):
    ident = open_demo(client)
    reply = client.ask("changeNode", model(ident), node("Felix"), text("Tom"))
    check(reply.result == 0 and reply.texts() == ["Tom"], "renamed: %r" % reply)
    return ident


def find_after_restart(home, name):
    server = Server(home).started()
    client = Client(server.port)
    ident = open_demo(client)
    reply = client.ask("findNode", model(ident), text("NODE"), text(name))
    client.close()
    check(server.stop() == 0, "the server ends cleanly")
    return reply.result == 0 and reply.texts() == [name]


def expect_closed_model(home, name):
    path = home.file("Models", name)
    with open(path, "rb") as f:
        check(f.read(1) == b"V", "the model file is closed off (no change left open)")
    check(not os.path.exists(path + "-journal"), "no journal left beside the model")
    tool = os.path.join(ARGS.build, "tools", "vkmodel")
    done = subprocess.run([tool, "check", path], capture_output=True, timeout=STEP_TIMEOUT)
    check(done.returncode == 0, "the model checks sound: %r" % done.stdout[-300:])


def user_key():
    """A new RSA key: (n, d, the public key blob for projects.xml)."""
    sys.path.insert(0, os.path.join(ARGS.source, "tools"))
    from rsa_key_blob import blob, numbers_from_key
    path = os.path.join(ARGS.scratch, "user.pem")
    subprocess.run(["openssl", "genrsa", "-out", path, "1024"], check=True, capture_output=True)
    n, e, d, _, _ = numbers_from_key(path)
    return n, d, blob([n, e], False, False)


def scenario_session():
    n, d, key_blob = user_key()
    home = Home("session", key_blob=key_blob)
    shutil.copy(home.file("Models", "Demo.vdb"), home.file("vault", "Models", "Demo.vdb"))
    server = Server(home).started()
    a = Client(server.port)
    check(a.send(b"<Client>program_test.py</Client><User>writer</User><Project>Open</Project>") == b"OK",
          "login answered OK")
    ident = open_demo(a)
    ok("logged in and opened the demonstration model as " + ident)

    # Every built-in command, with what it answers.
    def expect(task, arguments, texts=None, result=0):
        reply = a.ask(task, *arguments)
        check(reply.result == result, "%s: result %d, not %d (%r)" % (task, reply.result, result, reply))
        if texts is not None:
            check(reply.texts() == texts, "%s answered %r, not %r" % (task, reply.texts(), texts))
        return reply

    expect("version", [], ["6.0.0"])
    expect("client", [text("program_test.py"), text("Open")], [])
    expect("language", [text("INTERNAL")], [])
    expect("getProjects", [], ["Open"])
    expect("setProject", [text(t) for t in ("get", "Open", "", "", "", "", "", "")], result=-50)
    expect("setUser", [text(t) for t in ("getAll", "", "", "")], result=-50)
    expect("allNames", [text("on")], [])
    expect("allNames", [text("off")], [])
    expect("statistics", [model(ident)], ["49", "55"])
    expect("special", [text("communication"), text("XMLconform")], [])
    expect("special", [text("communication"), text("legacy")], [])
    expect("special", [text("classifier"), text("extended")], result=-50)
    expect("copyModel", [text("Demo.vdb"), text("Copy.vdb")], [])
    expect("deleteModel", [text("Copy.vdb")], [])
    expect("copyModel", [text("Demo.vdb"), text("Copy.vdb")], [])
    expect("deleteModelAndSubs", [text("Copy.vdb")], [])
    expect("backupModel", [text("Demo.vdb")], [])
    expect("restoreModel", [text("Demo.vdb")], result=-67)  # it is open
    expect("findNode", [model(ident), text("NODE"), text("Do*")], ["Dog"])
    check("Dog" in expect("matchNode", [model(ident), text("NODE"), text("Dgo")]).texts(), "matchNode finds Dog")
    expect("changeNode", [model(ident), node("Felix"), text("Tom")], ["Tom"])
    expect("changeNode", [model(ident), node("Tom"), text("Felix")], ["Felix"])
    tasks = expect("enumTasks", [text("Demo")]).texts()
    check("describe @db $greeting %node `set :$text :`family" in tasks, "enumTasks: %r" % tasks)
    expect("enumModels", [], ["Demo.vdb"])
    expect("enumModels", [text("Archives")], ["Demo.vdb"])
    check(len(expect("getModelInfo", [text("Demo.vdb")]).texts()) == 2, "getModelInfo: model and backup")
    expect("enumVVMs", [], ["Demo"])
    expect("reloadVVMs", [], result=-50)  # every client's modules: administrators only
    check(expect("inspectLinkClass", [model(ident), node("chases")]).texts()[:3] == ["chases", "chasedBy",
                                                                                    "MANY MANY"],
          "inspectLinkClass")
    check(expect("inspectQualifier", [model(ident), node("usually")]).texts()[0] == "usually", "inspectQualifier")
    ok("every built-in command answered")

    # A client task with text, node and node-set arguments.
    reply = a.ask("describe", model(ident), text("Hello "), node("Dog"), node("Cat"), node("Sparrow"),
                  module="Demo")
    check(reply.result == 0, "describe: %r" % reply)
    check(reply.items[0][0] == "Text" and reply.items[0][4] == "Hello Dog", "the text output: %r" % reply)
    family = [item[4] for item in reply.items[1:] if item[0] == "Node"]
    check(sorted(family) == ["Cat", "Dog", "Mammal", "Sparrow"], "the node-set output: %r" % reply)
    check(all(item[1].startswith(ident.split(":")[0] + ":") for item in reply.items[1:]),
          "the set's nodes carry the model's identifier")
    reply = a.ask("children", model(ident), node("Bird"), module="Demo")
    check(sorted(reply.texts()) == ["Penguin", "Sparrow"], "children: %r" % reply)
    ok("client tasks with text, node and node-set arguments")
    # A task that fails after answering: its items, its result, its text.
    reply = a.ask("fail", text("oops"), module="Demo")
    check(reply.result == -150 and reply.texts()[0] == "oops", "a failing task keeps its items: %r" % reply)
    reply = a.ask("nothing", module="Demo")
    check(reply.result == -101 and reply.texts() == ["Demo.nothing"], "an unknown task: %r" % reply)
    ok("a failing task answers its items and its real result")

    # A second client at the same time sees its own state only.
    b = Client(server.port)
    check(b.send(b"<User>reader</User><Project>Open</Project>") == b"OK", "second login")
    check(b.ask("statistics", model(ident)).result == -102, "the first client's model is not the second's")
    check(b.ask("findNode", model(ident), text("NODE"), text("Rex")).result == -102, "nor look into it")
    own = open_demo(b)
    check(b.ask("changeNode", model(own), node("Rex"), text("Max")).result == -50, "the reader may not rename")
    check(b.ask("statistics", model(own)).texts() == ["49", "55"], "its own model")
    a.ask("allNames", text("on"))
    check(a.ask("findNode", model(ident), text("NODE"), text("Rex")).texts() == ["Rex"], "the first still works")
    ok("a second client sees its own state only")

    # A secure project: the key comes encrypted with the user's public key,
    # then both directions are encrypted.
    c = Client(server.port)
    answer = c.send(b"<User>keyed</User><Project>Vault</Project>")
    match = re.fullmatch(rb'<VARN><Project>Vault</Project><SessionKey encrypted="yes">([0-9A-F]+)</SessionKey></VARN>',
                         answer)
    check(match is not None, "the session key: %r" % answer)
    c.cipher = Blowfish(key_text(pow(int(match.group(1), 16), d, n)).encode())
    check(c.ask("version").texts() == ["6.0.0"], "an encrypted query")
    vault = open_demo(c)
    check(sorted(c.ask("children", model(vault), node("Mammal"), module="Demo").texts()) == ["Cat", "Dog"],
          "an encrypted task")
    check(c.ask("setUser", text("getAll"), text(""), text(""), text("")).texts() == ["keyed"],
          "the proven administrator's rights")
    ok("a secure project with an encrypted session")
    for client in (a, b, c):
        client.close()
    check(server.stop() == 0, "the server ends cleanly")
    expect_closed_model(home, "Demo.vdb")


def answers_version(port):
    """True when the server answers a version query (false when it is gone)."""
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=STEP_TIMEOUT)
    except OSError:
        return False
    try:
        sock.sendall(b"<VARN>" + query("version") + b"</VARN>")
        answer = b""
        while not answer.endswith(b"</VARN>"):
            piece = sock.recv(4096)
            if not piece:
                return False
            answer += piece
        return True
    except OSError:
        return False
    finally:
        sock.close()


def ask_or_none(client, task, *arguments, module=None):
    """The Reply, or None when the connection ended first (the server died)."""
    data = b"<VARN>" + query(task, *arguments, module=module) + b"</VARN>"
    client.sock.sendall(data + b"\0" * (-len(data) % 8))
    answer = b""
    try:
        while not (answer.startswith(b"OK") or b"</VARN>" in answer):
            piece = client.sock.recv(65536)
            if not piece:
                return None
            answer += piece
    except OSError:
        return None
    found = replies(answer)
    return found[0] if found else Reply(0, [])


def scenario_crash():
    home = Home("crash")
    fresh = os.path.join(ARGS.build, "modules", "Models", "Demo.vdb")
    kills = 0
    for step in range(1, 200):
        shutil.copy(fresh, home.file("Models", "Demo.vdb"))
        server = Server(home, VARN_TEST_KILL_AT_WRITE_STEP=str(step)).started()
        client = Client(server.port)
        ident = open_demo(client)
        # The first change writes the journal, the close writes the model
        # back: the server may die at either.
        reply = ask_or_none(client, "changeNode", model(ident), node("Felix"), text("Tom"))
        completed = False
        if reply is not None:
            check(reply.result == 0, "renamed: %r" % reply)
            closed = home.log().count("\tClosed\t")
            client.close()  # the model's last user: it is written back now
            # The close is logged before the model is released; a query
            # answered after that comes after the write-back.
            deadline = time.monotonic() + STEP_TIMEOUT
            while home.log().count("\tClosed\t") == closed and server.running() and time.monotonic() < deadline:
                time.sleep(0.01)
            completed = answers_version(server.port)
        if completed:
            check(server.stop() == 0, "the server ends cleanly")
            check(find_after_restart(home, "Tom"), "the completed write-back kept the rename")
            expect_closed_model(home, "Demo.vdb")
            break
        status = server.wait()
        check(status == -signal.SIGKILL, "killed at step %d, status %d" % (step, status))
        kills += 1
        # The next start plays the journal back: the model opens, and holds
        # the rename or not, never a mixture.
        check(find_after_restart(home, "Tom") or find_after_restart(home, "Felix"),
              "after a kill at step %d the model holds one state" % step)
        expect_closed_model(home, "Demo.vdb")
    check(kills > 0, "the write-back was interrupted at least once")
    ok("killed at each of %d steps of writing a model, no model lost" % kills)

    # A copy to a name not taken yet, killed at each write: the copy is
    # whole or not there, and the next start lists no damaged model and
    # removes what the copy left.
    whole = open(fresh, "rb").read()
    copy = home.file("Models", "sub", "Copy.vdb")
    kills = 0
    for step in range(1, 200):
        shutil.copy(fresh, home.file("Models", "Demo.vdb"))
        shutil.rmtree(home.file("Models", "sub"), ignore_errors=True)
        server = Server(home, VARN_TEST_KILL_AT_FILE_WRITE=str(step)).started()
        client = Client(server.port)
        reply = ask_or_none(client, "copyModel", text("Demo.vdb"), text("sub/Copy.vdb"))
        client.close()
        if reply is not None:
            check(reply.result == 0, "copied: %r" % reply)
            check(server.stop() == 0, "the server ends cleanly")
            check(open(copy, "rb").read() == whole, "the completed copy is whole")
            break
        check(server.wait() == -signal.SIGKILL, "killed at write %d" % step)
        kills += 1
        check(not os.path.exists(copy) or open(copy, "rb").read() == whole,
              "after a kill at write %d the copy is whole or not there" % step)
        server = Server(home).started()
        client = Client(server.port)
        listed = client.ask("enumModels").texts()
        client.close()
        check(server.stop() == 0, "the server ends cleanly")
        check(listed in (["Demo.vdb"], ["Demo.vdb", "sub/Copy.vdb"]), "enumModels after the kill: %r" % listed)
        check(os.listdir(home.file("Models", "sub")) in ([], ["Copy.vdb"]),
              "nothing of the copy left: %r" % os.listdir(home.file("Models", "sub")))
    check(kills > 0, "the copy was interrupted at least once")
    ok("killed at each of %d writes of a copy to a new name, no damaged copy" % kills)

    # A new model, killed at each write: the next start lists it only whole
    # (it opens), and removes what the create left.
    install_system_module(home)
    shutil.rmtree(home.file("Models", "sub"), ignore_errors=True)
    created = home.file("Models", "New.vdb")
    kills = 0
    for step in range(1, 50):
        if os.path.exists(created):
            os.remove(created)
        server = Server(home, VARN_TEST_KILL_AT_FILE_WRITE=str(step)).started()
        client = Client(server.port)
        reply = ask_or_none(client, "createModel", text("New.vdb"), module="System")
        client.close()
        if reply is not None:
            check(reply.result == 0 and len(reply.items) == 1, "created: %r" % reply)
            check(server.stop() == 0, "the server ends cleanly")
            listed = opens_after_restart(home, "New.vdb")
            check(listed == ["Demo.vdb", "New.vdb"], "the new model is listed: %r" % listed)
            break
        check(server.wait() == -signal.SIGKILL, "killed at write %d" % step)
        kills += 1
        check(not os.path.exists(created), "after a kill at write %d no model under the name" % step)
        listed = opens_after_restart(home, None)
        check(listed == ["Demo.vdb"], "enumModels after the kill lists no new model: %r" % listed)
        check(sorted(os.listdir(home.file("Models"))) == ["Demo.vdb"],
              "nothing of the create left: %r" % os.listdir(home.file("Models")))
    check(kills > 0, "the create was interrupted at least once")
    ok("killed at each of %d writes of a new model, no damaged model listed" % kills)


def install_system_module(home):
    shutil.copy(os.path.join(ARGS.build, "modules", "System", "System.vvm"), home.file("System", "System.vvm"))


def opens_after_restart(home, name):
    """Starts the server: the models enumModels lists, once the named one
    (when given) was opened through the System module."""
    server = Server(home).started()
    client = Client(server.port)
    listed = client.ask("enumModels").texts()
    if name is not None:
        reply = client.ask("openModel", text(name), module="System")
        check(reply.result == 0 and len(reply.items) == 1, "%s opens: %r" % (name, reply))
    client.close()
    check(server.stop() == 0, "the server ends cleanly")
    return sorted(listed)


def scenario_fulldisk():
    home = Home("fulldisk")
    model_file = home.file("Models", "Demo.vdb")
    size = os.path.getsize(model_file)

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))

    # No file may grow past the model's size: writing the change back fails
    # as on a full disk, and the server lives on with the change in memory.
    server = Server(home, preexec=limit).started()
    long_name = "Tom the tabby who sat on the mat and watched the sparrows all day long " * 3
    client = Client(server.port)
    ident = open_demo(client)
    reply = client.ask("changeNode", model(ident), node("Felix"), text(long_name))
    check(reply.result == 0, "renamed: %r" % reply)
    client.close()  # the model's last user: the write-back fails
    deadline = time.monotonic() + STEP_TIMEOUT
    while home.log().count("\tClosed\t") == 0 and time.monotonic() < deadline:
        time.sleep(0.01)
    check(answers_version(server.port), "the server lives on after a write-back that failed")
    client = Client(server.port)
    ident = open_demo(client)
    reply = client.ask("findNode", model(ident), text("NODE"), text(long_name[:20] + "*"))
    check(reply.result == 0 and reply.texts() == [long_name], "the change kept in memory: %r" % reply)
    client.close()  # the second write-back fails as well
    ok("write-backs fail under a file-size limit; the server and the change live on")

    # Stopped with the disk still full: the model is named in the log, and
    # the program ends with status 1; the file is as it was, and sound.
    status = server.stop()
    check(status == 1, "the stop ends with status 1, not %d: %r" % (status, server.stderr()))
    log = home.log()
    check("Model not written back\t" + model_file in log, "the model named in the log: %r" % log[-600:])
    check(log.rstrip().endswith("terminated, models not written back") and "normal termination" not in log,
          "the end of the log says so: %r" % log[-300:])
    expect_closed_model(home, "Demo.vdb")
    check(find_after_restart(home, "Felix"), "the model holds its last written state")
    ok("a stop that could not write a model back says so, and the model opens")

    # A new model that cannot be written whole under the limit: the create
    # answers -6 and leaves nothing in the folder.
    install_system_module(home)

    def small_limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (3000, 3000))

    server = Server(home, preexec=small_limit).started()
    client = Client(server.port)
    reply = client.ask("createModel", text("New.vdb"), module="System")
    check(reply.result == -6, "the create fails: %r" % reply)
    client.close()
    check(sorted(os.listdir(home.file("Models"))) == ["Demo.vdb"],
          "nothing of the create left: %r" % os.listdir(home.file("Models")))
    check(answers_version(server.port), "the server lives on after a create that failed")
    check(server.stop() == 0, "the server ends cleanly")
    ok("a create over the file-size limit answers -6 and leaves nothing")


# ---- Tasks that never end ----------------------------------------------------------

LOOP_MODULE = """MODULE Loop;
CLIENT TASK Forever :$out;
DEFINE $x;
BEGIN
  $x := 'a';
  WHILE $x EQUALS 'a' DO $x := 'a'; ENDWHILE;
  $out := 'never';
END Forever;
END Loop
"""


def install_loop_module(home):
    source = home.file("Loop.kdl")
    with open(source, "w") as f:
        f.write(LOOP_MODULE)
    done = subprocess.run([os.path.join(ARGS.build, "tools", "kdlc"), source], capture_output=True,
                          timeout=STEP_TIMEOUT)
    check(done.returncode == 0 and os.path.exists(home.file("System", "Loop.vvm")),
          "the looping module compiled: %r" % done.stderr)


def start_forever(port):
    client = Client(port)
    client.sock.sendall(b"<VARN>" + query("Forever", module="Loop") + b"</VARN>")
    return client


def answer_of(client):
    answer = b""
    while not answer.endswith(b"</VARN>"):
        piece = client.sock.recv(65536)
        check(piece, "an answer came before the connection closed: %r" % answer)
        answer += piece
    found = replies(answer)
    check(len(found) == 1, "one Reply: %r" % answer)
    return found[0]


def scenario_runaway():
    home = Home("runaway")
    install_loop_module(home)
    home.set_port(0, TaskTimeLimit=2)
    server = Server(home).started()
    other = Client(server.port)
    begun = time.monotonic()
    looping = start_forever(server.port)
    time.sleep(0.2)
    check(other.ask("version").texts() == ["6.0.0"], "the other client answered once the task was stopped")
    waited = time.monotonic() - begun
    reply = answer_of(looping)
    check(reply.result == -16 and reply.texts() == ["Loop.Forever: longer than the time limit of 2000 ms"],
          "the task ended at its limit with -16: %r" % reply)
    check(1.5 < waited < 20, "the others waited for the limit only: %.1f s" % waited)
    check(other.ask("version").texts() == ["6.0.0"] and server.running(), "the server serves on")
    ok("a task that never ends is stopped at the time limit (%.1f s), the others served after it" % waited)
    for client in (other, looping):
        client.close()
    check(server.stop() == 0, "the server ends cleanly")

    # Without a time limit the stop signals end the task: the server then
    # does what the signal asks, and changes made meanwhile are kept.
    home.set_port(0, TaskTimeLimit=0)
    fresh = os.path.join(ARGS.build, "modules", "Models", "Demo.vdb")
    for signo, name in ((signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM"), (signal.SIGHUP, "SIGHUP")):
        shutil.copy(fresh, home.file("Models", "Demo.vdb"))
        server = Server(home).started()
        writer = Client(server.port)
        open_and_rename(writer)
        looping = start_forever(server.port)
        time.sleep(0.5)
        check(server.running(), "the task runs")
        server.signal(signo)
        reply = answer_of(looping)
        check(reply.result == -16 and reply.texts() == ["Loop.Forever: stopped, the server is asked to close"],
              "%s ended the task with -16: %r" % (name, reply))
        if signo == signal.SIGINT:
            # Clients are connected and there is no terminal to ask: the
            # server stays, and serves.
            check(server.read_until(rb"There are still clients connected to VARN!") is not None,
                  "the close was asked about")
            check(writer.ask("version").texts() == ["6.0.0"] and server.running(), "still serving after SIGINT")
            status = server.stop()
        else:
            status = server.wait()
        check(status == 0, "%s: the server ended with 0, not %d" % (name, status))
        check(home.log().rstrip().endswith("normal termination"), "%s: the log's end: %r" % (name, home.log()[-300:]))
        for client in (writer, looping):
            client.close()
        expect_closed_model(home, "Demo.vdb")
        check(find_after_restart(home, "Tom"), "%s: the change made before was written back" % name)
        ok("%s during a task that never ends: the task stopped, the models written back" % name)


# ---- Many idle connections from one address ----------------------------------------------

def rate_of(client, knock=None):
    """Version queries answered per second, one after the other: the best of
    8 runs of 50, as other work on the machine only ever slows a run down;
    knock runs after every fifth query, outside the time counted (opening a
    connection is the test's own work, slow under the sanitizers)."""
    best = 0.0
    for _ in range(8):
        spent = 0.0
        for i in range(50):
            start = time.monotonic()
            check(client.ask("version").texts() == ["6.0.0"], "version answered")
            spent += time.monotonic() - start
            if knock is not None and i % 5 == 4:
                knock()
        best = max(best, 50 / spent)
    return best


def closed_by_server(sock):
    sock.setblocking(False)
    try:
        return sock.recv(1) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def kept_open(socks, at_most):
    """How many of the connections the server keeps, once it has closed all
    but at_most (or the step's time is up)."""
    deadline = time.monotonic() + STEP_TIMEOUT
    while True:
        kept = sum(1 for sock in socks if not closed_by_server(sock))
        if kept <= at_most or time.monotonic() > deadline:
            return kept
        time.sleep(0.05)


def scenario_flood():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < 4096:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(4096, hard), hard))
    home = Home("flood")
    server = Server(home).started()
    other = Client(server.port, source="127.0.0.2")
    rate_of(other)  # warm-up
    before = rate_of(other)
    idle = [socket.create_connection(("127.0.0.1", server.port), timeout=STEP_TIMEOUT) for _ in range(1000)]
    # The server keeps half of its 256 places for other addresses: the rest
    # of the 1,000 are closed at once.
    kept = kept_open(idle, 128)
    check(kept == 128, "one address holds 128 places, not %d" % kept)
    newcomer = Client(server.port, source="127.0.0.3")
    check(newcomer.ask("version").texts() == ["6.0.0"], "a newcomer from another address is served")
    knocks = []

    def knock():
        knocks.append(socket.create_connection(("127.0.0.1", server.port), timeout=STEP_TIMEOUT))

    during = rate_of(other, knock)
    check(kept_open(knocks, 0) == 0, "the flooding address got no further place")
    check(during > before / 3, "served at %.0f queries/s among the idle ones, %.0f before" % (during, before))
    ok("1,000 idle connections from one address: others served at %.0f queries/s (%.0f before), "
       "%d further knocks refused" % (during, before, len(knocks)))
    for sock in idle + knocks:
        sock.close()
    for client in (other, newcomer):
        client.close()
    check(server.stop() == 0, "the server ends cleanly")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario")
    parser.add_argument("build")
    parser.add_argument("source")
    parser.add_argument("scratch")
    parser.add_argument("--clients", type=int, default=100)
    parser.add_argument("--queries", type=int, default=100)
    ARGS = parser.parse_args()
    ARGS.build, ARGS.source, ARGS.scratch = (os.path.abspath(p) for p in (ARGS.build, ARGS.source, ARGS.scratch))
    os.makedirs(ARGS.scratch, exist_ok=True)
    scenarios = {"lifecycle": scenario_lifecycle, "service": scenario_service, "load": scenario_load,
                 "session": scenario_session, "crash": scenario_crash, "fulldisk": scenario_fulldisk,
                 "runaway": scenario_runaway, "flood": scenario_flood}
    if ARGS.scenario not in scenarios:
        fail("unknown scenario " + ARGS.scenario)
    scenarios[ARGS.scenario]()


if __name__ == "__main__":
    main()
