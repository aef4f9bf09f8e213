#!/usr/bin/env python3
"""Fault soak of the service: the real SvcWSTavro /CONSOLE against a misbehaving recall peer
(fault_peer.py) over HTTPS, on a database of the Firebird server, which is restarted during the
run. Run by hand (see bench/README.md); it stops by itself.

It checks at the end that every request ended either flagged with exactly its own campaigns, or
in the state the failure rules leave it (still pending, with at most its own rows, after a
failed call, which writes nothing, or an update that did not run; a failed request waits for
its retry, so a run's last failures may still be pending at the end), and never with
another chassis's campaigns; and that the service's RSS and open descriptors stay flat after
the warm-up. Exit status 0 when all of that holds.
"""

import argparse
import collections
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
from fault_peer import ODD_KINDS, campaigns_for  # noqa: E402

FIREBIRD = os.path.join(ROOT, "scripts", "services.d", "firebird.sh")
NULL = "<NULL>"


def log(message):
    print(time.strftime("%H:%M:%S ") + message, flush=True)


class Firebird:
    """The soak's Firebird server, its SYSDBA password and isql-fb.

    By default a server of its own: the installed server program on a free port of 127.0.0.1,
    with its own root (the installation's files but for firebird.conf and databases.conf), lock
    and temporary folders and a copy of the installation's security database, started and
    stopped by the soak, so that its restarts leave the shared server alone. With shared=True,
    the shared server of scripts/services.d/firebird.sh."""

    SERVER = "/usr/sbin/firebird"
    INSTALLED_ROOT = "/usr/lib/x86_64-linux-gnu/firebird/3.0"
    SECURITY_DB = "/var/lib/firebird/3.0/system/security3.fdb"

    def __init__(self, work, shared):
        out = subprocess.run(
            ["bash", "-c", '. "$0" start >/dev/null && printf %s "$SVCWSTAVRO_TEST_FB_PASSWORD"',
             FIREBIRD], check=True, capture_output=True, text=True)
        self.password = out.stdout
        self.shared = shared
        self.server = None
        if shared:
            self.prefix = "127.0.0.1:"
            return
        self.folder = os.path.join(work, "firebird")
        self.root, self.lock, self.tmp = (os.path.join(self.folder, n)
                                          for n in ("root", "lock", "tmp"))
        for d in (self.root, self.lock, self.tmp):
            os.makedirs(d)
        for name in os.listdir(self.INSTALLED_ROOT):
            if name not in ("firebird.conf", "databases.conf"):
                os.symlink(os.path.join(self.INSTALLED_ROOT, name), os.path.join(self.root, name))
        security = os.path.join(self.folder, "security3.fdb")
        shutil.copyfile(self.SECURITY_DB, security)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        with open(os.path.join(self.root, "firebird.conf"), "w") as f:
            f.write("RemoteServicePort = %d\nRemoteBindAddress = 127.0.0.1\n"
                    "SecurityDatabase = %s\nUdfAccess = None\n" % (self.port, security))
        with open(os.path.join(self.root, "databases.conf"), "w") as f:
            f.write("security.db = %s\n" % security)
        self.prefix = "127.0.0.1/%d:" % self.port
        self.start()

    def isql(self, database, sql, create=False):
        args = ["isql-fb", "-q"] + ([] if create else
                                    ["-user", "SYSDBA", "-password", self.password, database])
        out = subprocess.run(args, input=sql, capture_output=True, text=True, timeout=600)
        if out.returncode != 0 or "Statement failed" in out.stderr:
            raise RuntimeError("isql-fb: " + out.stderr.strip()[:500])
        return out.stdout

    def restart(self):
        t0 = time.monotonic()
        try:
            self.stop()
            time.sleep(2)
        finally:
            self.start()
        return time.monotonic() - t0

    def listening(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def start(self):
        if self.shared:
            subprocess.run(["bash", FIREBIRD, "start"], check=True, capture_output=True,
                           timeout=120)
            return
        if self.server is not None and self.server.poll() is None:
            return
        env = dict(os.environ, FIREBIRD=self.root, FIREBIRD_LOCK=self.lock,
                   FIREBIRD_TMP=self.tmp)
        with open(os.path.join(self.folder, "server.log"), "a") as out:
            self.server = subprocess.Popen([self.SERVER, "-e", self.root, "-el", self.lock],
                                           env=env, stdin=subprocess.DEVNULL, stdout=out,
                                           stderr=out, start_new_session=True)
        for _ in range(300):
            if self.listening():
                return
            if self.server.poll() is not None:
                break
            time.sleep(0.1)
        raise RuntimeError("the soak's Firebird server did not start (see %s)"
                           % os.path.join(self.folder, "server.log"))

    def stop(self):
        if self.shared:
            subprocess.run(["bash", FIREBIRD, "stop"], check=False, capture_output=True,
                           timeout=60)
            return
        if self.server is not None and self.server.poll() is None:
            # The server sometimes waits a minute and more on its attachments after SIGTERM;
            # after a grace it is killed, as a crashed server would be.
            self.server.terminate()
            try:
                self.server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()

    def close(self):
        """The shared server is left running, the soak's own is stopped."""
        if self.shared:
            self.start()
        else:
            self.stop()


def rows(output):
    return [line.strip() for line in output.splitlines() if line.strip()]


def make_certificates(folder):
    def run(*args):
        subprocess.run(args, check=True, capture_output=True)
    ca_key, ca, key, csr, cert = (os.path.join(folder, n) for n in
                                  ("ca.key", "ca.pem", "peer.key", "peer.csr", "peer.pem"))
    ext = os.path.join(folder, "ext.cnf")
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
        "-nodes", "-days", "30", "-keyout", ca_key, "-out", ca, "-subj", "/CN=Soak CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
        "-days", "30", "-extfile", ext, "-out", cert)
    return ca, cert, key


def chassis_of(i):
    return "9SOAK%012d" % i


def sample(pid):
    with open("/proc/%d/status" % pid) as f:
        rss = int(re.search(r"^VmRSS:\s+(\d+)", f.read(), re.M).group(1))
    return rss, len(os.listdir("/proc/%d/fd" % pid))


def read_answers(path):
    last, counts = {}, collections.Counter()
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                chassis, _, kind = line.rstrip("\n").partition("\t")
                last[chassis] = kind
                counts[kind] += 1
    return last, counts


def verify(fb, database, requests, answers_file):
    """Classifies every request's end state; returns (outcomes, violations)."""
    status = {}
    for line in rows(fb.isql(database, "set heading off;\nselect CHASSI || '|' || "
                             "coalesce(STATUS_CONSISTENCIA, '%s') from INT_CHAMADA_RECALL;\n"
                             % NULL)):
        chassis, _, flag = line.partition("|")
        status[chassis] = None if flag == NULL else flag
    written = collections.defaultdict(list)
    for line in rows(fb.isql(database, "set heading off;\nselect CHASSI || '|' || CAMPANHA || "
                             "'|' || DESCR_CAMPANHA || '|' || coalesce(STATUS, '') from "
                             "INT_RECALL_VEICULO;\n")):
        chassis, grupo, frase, st = line.split("|")
        written[chassis].append((grupo, frase, st))
    last, _ = read_answers(answers_file)

    outcomes = collections.defaultdict(collections.Counter)  # last answer kind -> end state
    violations = []
    for chassis in requests:
        flag = status.get(chassis, "missing")
        mine = written.get(chassis, [])
        own_flag, own = campaigns_for(chassis)
        kind = last.get(chassis, "never asked")
        if flag is None:
            state = "pending"
            if not set(mine) <= set(own) or len(mine) != len(set(mine)):
                violations.append((chassis, "pending with rows not its own", mine))
        elif flag == "":
            state = "failure state"
            if mine:
                violations.append((chassis, "empty flag but campaign rows", mine))
            if kind in ("good", "good_drip"):
                violations.append((chassis, "empty flag after a good answer", kind))
        else:
            state = "flagged, own campaigns"
            if flag != own_flag or sorted(mine) != sorted(own):
                violations.append((chassis, "flag %r rows %r" % (flag, mine), own))
            if kind not in ("good", "good_drip"):
                violations.append((chassis, "flagged after a failing answer", kind))
        outcomes[kind][state] += 1
    strays = set(written) - set(requests)
    for chassis in strays:
        violations.append((chassis, "campaign rows of no request", written[chassis]))
    return outcomes, violations


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "src", "service",
                                                      "SvcWSTavro"))
    parser.add_argument("--requests", type=int, default=20000)
    parser.add_argument("--max-minutes", type=float, default=60.0,
                        help="stop feeding and end the run after this long")
    parser.add_argument("--odd-rate", type=float, default=0.05,
                        help="share of answers that are not a plain good answer")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--restarts", type=int, default=2,
                        help="Firebird server restarts, spread evenly over the run")
    parser.add_argument("--warmup", type=int, default=500,
                        help="answers before the resource baseline is taken")
    parser.add_argument("--rss-slack-kb", type=int, default=8192)
    parser.add_argument("--fd-slack", type=int, default=2)
    parser.add_argument("--http", action="store_true", help="plain HTTP instead of HTTPS")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--shared-firebird", action="store_true",
                        help="use and restart the shared Firebird server instead of its own")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="svcw-soak.")
    os.chmod(work, 0o777)  # the Firebird server writes the database file as its own user
    for sub in ("config", "log", "certs"):
        os.makedirs(os.path.join(work, sub))
    fb = None
    answers = os.path.join(work, "answers.tsv")
    peer = svc = None
    samples = []  # (seconds, answers, rss kB, fds, load average over 1 min)
    restarts = []
    started = time.monotonic()
    try:
        fb = Firebird(work, args.shared_firebird)
        database = fb.prefix + os.path.join(work, "soak.fdb")
        log("database %s, %d requests" % (database, args.requests))
        fb.isql(None, "create database '%s' user 'SYSDBA' password '%s';\n"
                % (database, fb.password), create=True)
        with open(os.path.join(ROOT, "scripts", "demo", "demo-tables.sql")) as f:
            fb.isql(database, f.read())
        fb.isql(database, "delete from INT_CHAMADA_RECALL;\ncommit;\n")
        # The soak measures the service, not the disk: no forced writes on its database.
        subprocess.run(["gfix", "-write", "async", "-user", "SYSDBA", "-password", fb.password,
                        database], check=True, capture_output=True)
        requests = [chassis_of(i) for i in range(1, args.requests + 1)]
        for start in range(0, len(requests), 2000):
            batch = requests[start:start + 2000]
            sql = "delete from INT_CHAMADA_RECALL where ID > %d;\n" % start + "".join(
                "insert into INT_CHAMADA_RECALL values (%d, '1234', 'CHAVE-SOAK', 7, '%s', null);\n"
                % (start + k + 1, c) for k, c in enumerate(batch))
            for attempt in range(5):  # the shared server may be restarted by someone else
                try:
                    fb.isql(database, sql + "commit;\n")
                    break
                except RuntimeError:
                    if attempt == 4:
                        raise
                    time.sleep(5)
                    fb.start()

        peer_args = [sys.executable, os.path.join(HERE, "fault_peer.py"), "--answers", answers,
                     "--odd-rate", str(args.odd_rate), "--seed", str(args.seed)]
        scheme = "http"
        ca = ""
        if not args.http:
            ca, cert, key = make_certificates(os.path.join(work, "certs"))
            peer_args += ["--cert", cert, "--key", key]
            scheme = "https"
        peer = subprocess.Popen(peer_args, stdout=subprocess.PIPE, text=True)
        port = int(peer.stdout.readline().split()[1])
        endpoint = ("%s://127.0.0.1:%d/services/RecallISSService_SearchWarrantyRecallV2Proxy"
                    % (scheme, port))
        with open(os.path.join(work, "config", "registry.reg"), "w") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\ZRM\\WSTavro]\r\n"
                    '"Banco"="FIREBIRD"\r\n"Database"=":%s"\r\n"Usuario"="SYSDBA"\r\n'
                    '"Senha"="%s"\r\n"DirLog"="%s/"\r\n"LogAtivo"="TRUE"\r\n"EndWeb"="%s"\r\n'
                    '"CAFile"="%s"\r\n"ConnectTimeoutMs"="5000"\r\n"StallTimeoutMs"="1000"\r\n'
                    % (database, fb.password, os.path.join(work, "log"), endpoint, ca))
        os.chmod(os.path.join(work, "config", "registry.reg"), 0o600)
        env = dict(os.environ, SVCWSTAVRO_CONFIG_DIR=os.path.join(work, "config"))
        with open(os.path.join(work, "service.err"), "w") as err:
            svc = subprocess.Popen([args.exe, "/CONSOLE"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=err)
        log("service pid %d, peer at %s" % (svc.pid, endpoint))

        deadline = started + args.max_minutes * 60
        # Restart k of n comes at k/(n+1) of the requests or of the time, whichever is first.
        restart_at = [(k + 1) / (args.restarts + 1) for k in range(args.restarts)]
        pending = args.requests
        last_count = 0.0
        while svc.poll() is None and time.monotonic() < deadline:
            time.sleep(5)
            last, counts = read_answers(answers)
            answered = sum(counts.values())
            rss, fds = sample(svc.pid)
            samples.append((round(time.monotonic() - started, 1), answered, rss, fds,
                            os.getloadavg()[0]))
            if time.monotonic() - last_count > 30:
                last_count = time.monotonic()
                try:
                    pending = int(rows(fb.isql(database, "set heading off;\nselect count(*) "
                                               "from INT_CHAMADA_RECALL where "
                                               "STATUS_CONSISTENCIA is null;\n"))[0])
                except (RuntimeError, IndexError, ValueError):
                    pass
                log("answers %d, pending %d, rss %d kB, fds %d" % (answered, pending, rss, fds))
                if pending == 0:
                    break
            progress = max((args.requests - pending) / args.requests,
                           (time.monotonic() - started) / (deadline - started))
            if restart_at and progress >= restart_at[0]:
                restart_at.pop(0)
                took = fb.restart()
                restarts.append((round(time.monotonic() - started, 1), answered, round(took, 1)))
                log("Firebird server restarted (%.1f s down)" % took)
        ended_by_itself = svc.poll() is not None
        if ended_by_itself:
            log("the service ended by itself with status %d" % svc.returncode)
        else:
            svc.send_signal(signal.SIGTERM)
            svc.wait(timeout=180)
        duration = time.monotonic() - started
        fb.start()
        for attempt in range(5):  # the shared server may be restarted by someone else
            try:
                outcomes, violations = verify(fb, database, requests, answers)
                break
            except RuntimeError:
                if attempt == 4:
                    raise
                time.sleep(5)
                fb.start()
        _, counts = read_answers(answers)

        after = [s for s in samples if s[1] >= args.warmup]
        flat = bool(after)
        report = {"requests": args.requests, "duration_s": round(duration),
                  "answers": dict(counts), "restarts": restarts,
                  "outcomes": {k: dict(v) for k, v in outcomes.items()},
                  "violations": len(violations), "service_ended_by_itself": ended_by_itself,
                  "service_status": svc.returncode,
                  "answers_per_s": round(sum(counts.values()) / duration, 2)}
        if samples:
            loads = [s[4] for s in samples]
            report["load_1min_min_median_max"] = [min(loads), round(statistics.median(loads), 2),
                                                  max(loads)]
        if after:
            base, tail = after[:10], after[-10:]
            rss0, rss1 = statistics.median(s[2] for s in base), statistics.median(
                s[2] for s in tail)
            fd0, fd1 = statistics.median(s[3] for s in base), statistics.median(
                s[3] for s in tail)
            report.update({"warmup_at_answers": after[0][1], "rss_kb_warmup": rss0,
                           "rss_kb_end": rss1, "rss_kb_max": max(s[2] for s in after),
                           "fds_warmup": fd0, "fds_end": fd1, "fds_max": max(s[3] for s in after)})
            flat = rss1 <= rss0 + args.rss_slack_kb and fd1 <= fd0 + args.fd_slack
        report["flat"] = flat
        with open(os.path.join(work, "samples.json"), "w") as f:
            json.dump(samples, f)
        print(json.dumps(report, indent=1))
        print("\n%-14s %8s  %s" % ("last answer", "answers", "end states of the requests"))
        for kind in ["good"] + ODD_KINDS + ["never asked"]:
            print("%-14s %8d  %s" % (kind, counts.get(kind, 0), dict(outcomes.get(kind, {}))))
        for v in violations[:20]:
            print("VIOLATION", v)
        ok = not violations and flat and not ended_by_itself and svc.returncode == 0
        print("soak %s (work folder %s)" % ("passed" if ok else "FAILED", work))
        return 0 if ok else 1
    finally:
        for proc in (svc, peer):
            if proc is not None and proc.poll() is None:
                proc.kill()
                proc.wait()
        if fb is not None:
            fb.close()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
