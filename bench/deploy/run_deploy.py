#!/usr/bin/env python3
"""Deployment benchmark: the real SvcWSTavro /CONSOLE against a database server reached through a
TCP relay that delays and counts round trips, with the HTTPS recall peer behind a relay of its
own, beside a C floor loop on the same link (the cycle's statements prepared once, each taking
effect at once, and a bare kept-alive libcurl exchange). Run by hand (see bench/README.md).

Databases: "firebird", a Firebird server of the benchmark's own (the installed server program on
a free port, as the soak runs it), and "odbc", the PostgreSQL test server of
scripts/services.d/postgresql.sh through psqlODBC with its default settings, reached over TCP
through the relay (the relay talks to the server's Unix socket).

For each database and each pair of delays (database relay / peer relay, in ms) every contestant
runs the same pending requests (5 campaigns each), in turn, --repeat times; the medians are
printed: requests per second, database round trips per request, the contestant's CPU per
request and the database server's CPU per request.
"""

import argparse
import glob
import os
import queue
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "bench", "soak"))
from run_soak import Firebird, make_certificates  # noqa: E402

PROXY = os.path.join(ROOT, "bench", "cycle", "delay_proxy.py")
PEER = os.path.join(ROOT, "tests", "peer", "recall_peer.py")
PG_SCRIPT = os.path.join(ROOT, "scripts", "services.d", "postgresql.sh")
SERVICE_PATH = "/services/RecallISSService_SearchWarrantyRecallV2Proxy"
TICK = os.sysconf("SC_CLK_TCK")
FIRST = "Iniciando Consulta na tabela de pendendentes"
DONE = "Nenhuma Consulta pendente encontrada"
TABLES = ("create table INT_CHAMADA_RECALL (ID integer, NUMERO_DN varchar(20), "
          "CHAVE_ACESSO varchar(80), NUM_OPCAO integer, CHASSI varchar(40), "
          "STATUS_CONSISTENCIA varchar(10));\n"
          "create table INT_RECALL_VEICULO (CHASSI varchar(40), CAMPANHA varchar(80), "
          "DESCR_CAMPANHA varchar(400), STATUS varchar(4));\n")


def cpu_seconds(pid, reaped=False):
    """User + system time of a process; with reaped, that of its children it has waited for too."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = int(fields[11]) + int(fields[12])
        if reaped:
            ticks += int(fields[13]) + int(fields[14])
        return ticks / TICK
    except OSError:
        return 0.0


def children_of(pid):
    out = []
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                out.append(int(stat.split("/")[2]))
        except (OSError, ValueError):
            pass
    return out


class ServerCpu:
    """CPU of a server's processes over a stretch of time: the server process with the children
    it has reaped (a backend that ended meanwhile) and its children still running."""

    def __init__(self, pid):
        self.pid = pid
        self.before = self.total()

    def total(self):
        return cpu_seconds(self.pid, reaped=True) + sum(
            cpu_seconds(p, reaped=True) for p in children_of(self.pid))

    def used(self):
        return self.total() - self.before


class Relay:
    """delay_proxy.py with its round-trip count."""

    def __init__(self, rtt_ms, port=None, unix=None):
        target = ["--target-port", str(port)] if port else ["--target-unix", unix]
        self.proc = subprocess.Popen([sys.executable, PROXY, "--rtt-ms", str(rtt_ms)] + target,
                                     stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline().split()[1])
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)

    def round_trips(self):
        """The count since the last call (and starts a new one)."""
        self.proc.send_signal(signal.SIGUSR1)
        return int(self.lines.get(timeout=10).split()[1])

    def close(self):
        self.proc.kill()
        self.proc.wait()


class FirebirdDb:
    name = "firebird"

    def __init__(self, work, requests):
        self.fb = Firebird(work, shared=False)
        self.file = os.path.join(work, "bench.fdb")
        self.direct = self.fb.prefix + self.file
        self.fb.isql(None, "create database '%s' user 'SYSDBA' password '%s';\n"
                     % (self.direct, self.fb.password), create=True)
        self.fb.isql(self.direct, TABLES + "commit;\n")
        subprocess.run(["gfix", "-write", "async", "-user", "SYSDBA", "-password",
                        self.fb.password, self.direct], check=True, capture_output=True)
        self.requests = requests

    def server_pid(self):
        return self.fb.server.pid

    def target(self):
        return {"port": self.fb.port}

    def reset(self):
        sql = "delete from INT_RECALL_VEICULO;\ndelete from INT_CHAMADA_RECALL;\n" + "".join(
            "insert into INT_CHAMADA_RECALL values (%d, '1234', 'CHAVE-BENCH', 7, "
            "'9BENCH%011d', null);\n" % (i, i) for i in range(1, self.requests + 1))
        self.fb.isql(self.direct, sql + "commit;\n")

    def pending(self):
        out = self.fb.isql(self.direct, "set heading off;\nselect count(*) from "
                           "INT_CHAMADA_RECALL where STATUS_CONSISTENCIA is null;\n")
        return int(out.split()[0])

    def service_settings(self, relay_port):
        database = ":127.0.0.1/%d:%s" % (relay_port, self.file)
        return {"Banco": "FIREBIRD", "Database": database, "Usuario": "SYSDBA",
                "Senha": self.fb.password}, ""

    def floor(self, exe_dir, relay_port, url, ca):
        return [os.path.join(exe_dir, "fb_floor"), "127.0.0.1/%d:%s" % (relay_port, self.file),
                "SYSDBA", self.fb.password, url, ca]

    def close(self):
        self.fb.close()


class PostgresDb:
    name = "odbc"

    def __init__(self, work, requests):
        # The server's socket folder and port, from the connection string the script exports.
        out = subprocess.run(["bash", "-c", '. "$0" start >/dev/null && '
                              'printf %s "$SVCWSTAVRO_TEST_PG_ODBC"', PG_SCRIPT],
                             check=True, capture_output=True, text=True).stdout
        attrs = dict(a.split("=", 1) for a in out.split(";") if "=" in a)
        self.dir, self.port = attrs["Servername"], int(attrs["Port"])
        self.bin = sorted(glob.glob("/usr/lib/postgresql/*/bin"))[-1]
        self.database = "svcwbench%d" % os.getpid()
        self.psql("postgres", "create database %s;" % self.database)
        self.psql(self.database, TABLES)
        self.requests = requests
        with open(os.path.join(self.dir, "data", "postmaster.pid")) as f:
            self.postmaster = int(f.readline())

    def psql(self, database, sql):
        out = subprocess.run([os.path.join(self.bin, "psql"), "-q", "-t", "-A", "-h", self.dir,
                              "-p", str(self.port), "-U", "svcw", "-d", database,
                              "-v", "ON_ERROR_STOP=1"],
                             input=sql, capture_output=True, text=True, timeout=600)
        if out.returncode != 0:
            raise RuntimeError("psql: " + out.stderr.strip()[:500])
        return out.stdout

    def server_pid(self):
        return self.postmaster

    def target(self):
        return {"unix": os.path.join(self.dir, ".s.PGSQL.%d" % self.port)}

    def reset(self):
        self.psql(self.database, "delete from INT_RECALL_VEICULO;\ndelete from "
                  "INT_CHAMADA_RECALL;\n" + "".join(
                      "insert into INT_CHAMADA_RECALL values (%d, '1234', 'CHAVE-BENCH', 7, "
                      "'9BENCH%011d', null);\n" % (i, i) for i in range(1, self.requests + 1)) +
                  "vacuum analyze;\n")

    def pending(self):
        return int(self.psql(self.database, "select count(*) from INT_CHAMADA_RECALL where "
                             "STATUS_CONSISTENCIA is null;").split()[0])

    def connect(self, relay_port):
        return ("DRIVER={PostgreSQL Unicode};Servername=127.0.0.1;Port=%d;UID=svcw;PWD=x"
                % relay_port)

    def service_settings(self, relay_port):
        drivers = ("[DevartSQLServer]\nbackend = odbc\nconnect = %s;Database=${DataBase}\n"
                   % self.connect(relay_port))
        return {"Banco": "SQLSERVER", "Database": "127.0.0.1:" + self.database,
                "Usuario": "svcw", "Senha": "x"}, drivers

    def floor(self, exe_dir, relay_port, url, ca):
        return [os.path.join(exe_dir, "odbc_floor"),
                self.connect(relay_port) + ";Database=" + self.database, url, ca]

    def close(self):
        try:
            self.psql("postgres", "drop database if exists %s with (force);" % self.database)
        except RuntimeError as e:
            print("dropping the database:", e, file=sys.stderr)


def run_service(args, db, work, db_relay, url, ca, exe):
    config = os.path.join(work, "config")
    logdir = os.path.join(work, "log")
    shutil.rmtree(config, ignore_errors=True)
    shutil.rmtree(logdir, ignore_errors=True)
    os.makedirs(config)
    os.makedirs(logdir)
    values, drivers = db.service_settings(db_relay.port)
    values.update({"DirLog": logdir + "/", "LogAtivo": "TRUE", "EndWeb": url, "CAFile": ca})
    with open(os.path.join(config, "registry.reg"), "w") as f:
        f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\Software\\ZRM\\WSTavro]\r\n" +
                "".join('"%s"="%s"\r\n' % kv for kv in values.items()))
    os.chmod(os.path.join(config, "registry.reg"), 0o600)
    if drivers:
        with open(os.path.join(config, "drivers.conf"), "w") as f:
            f.write(drivers)
    env = dict(os.environ, SVCWSTAVRO_CONFIG_DIR=config)
    logfile = os.path.join(logdir, "LogSrvWSTavro.txt")
    db_relay.round_trips()
    launched = time.monotonic()
    svc = subprocess.Popen([exe, "/CONSOLE"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    # The first cycle starts one timer period after the start; time, CPU and the server's CPU
    # are taken from the moment it starts (the connection, opened at the start, and its round
    # trips are counted).
    started = None
    try:
        while True:
            time.sleep(0.01)
            if svc.poll() is not None:
                raise RuntimeError("the service ended with status %d" % svc.returncode)
            if time.monotonic() - launched > args.timeout:
                raise RuntimeError("the service did not finish in time")
            try:
                with open(logfile, "rb") as f:
                    if started is None:
                        if FIRST.encode() not in f.read(4096):
                            continue
                        started = time.monotonic()
                        cpu0 = cpu_seconds(svc.pid)
                        server = ServerCpu(db.server_pid())
                    f.seek(max(0, os.path.getsize(logfile) - 4096))
                    if DONE.encode() in f.read():
                        break
            except OSError:
                pass
        took = time.monotonic() - started
        cpu = cpu_seconds(svc.pid) - cpu0
        server_cpu = server.used()
        trips = db_relay.round_trips()
    finally:
        svc.send_signal(signal.SIGTERM)
        try:
            svc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            svc.kill()
            svc.wait()
    return took, trips, cpu, server_cpu


def run_floor(args, db, work, db_relay, url, ca, _exe):
    server = ServerCpu(db.server_pid())
    db_relay.round_trips()
    started = time.monotonic()
    proc = subprocess.Popen(db.floor(args.floor_dir, db_relay.port, url, ca),
                            stdout=subprocess.PIPE, text=True)
    _, status, usage = os.wait4(proc.pid, 0)
    took = time.monotonic() - started
    server_cpu = server.used()
    trips = db_relay.round_trips()
    out = proc.stdout.read()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError("the floor loop failed: " + out)
    return took, trips, usage.ru_utime + usage.ru_stime, server_cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "src", "service",
                                                      "SvcWSTavro"))
    parser.add_argument("--before-exe", help="another build of SvcWSTavro to run beside it")
    parser.add_argument("--floor-dir", default=os.path.join(ROOT, "build", "bench", "deploy"))
    parser.add_argument("--requests", type=int, default=300)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--db", nargs="+", default=["firebird", "odbc"])
    parser.add_argument("--delays", nargs="+", default=["1/20", "0/0"],
                        help="database relay / peer relay round trips in ms")
    parser.add_argument("--timeout", type=float, default=600)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="svcw-deploy.")
    os.chmod(work, 0o777)  # the Firebird server writes the database file as its own user
    os.makedirs(os.path.join(work, "certs"))
    ca, cert, key = make_certificates(os.path.join(work, "certs"))
    peer = subprocess.Popen([sys.executable, PEER, "--cert", cert, "--key", key, "--auto", "5"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    peer_port = int(peer.stdout.readline().split()[1])
    results = []
    try:
        for name in args.db:
            db = (FirebirdDb if name == "firebird" else PostgresDb)(work, args.requests)
            try:
                for delays in args.delays:
                    db_ms, peer_ms = (float(x) for x in delays.split("/"))
                    db_relay = Relay(db_ms, **db.target())
                    peer_relay = Relay(peer_ms, port=peer_port)
                    url = "https://127.0.0.1:%d%s" % (peer_relay.port, SERVICE_PATH)
                    contestants = [("SvcWSTavro", run_service, args.exe),
                                   ("floor", run_floor, None)]
                    if args.before_exe:
                        contestants.insert(1, ("SvcWSTavro before", run_service, args.before_exe))
                    runs = {who: [] for who, _, _ in contestants}
                    try:
                        for i in range(args.repeat):
                            for who, run, exe in contestants:
                                db.reset()
                                took, trips, cpu, server_cpu = run(args, db, work, db_relay,
                                                                   url, ca, exe)
                                left = db.pending()
                                if left != 0:
                                    raise RuntimeError("%s left %d pending" % (who, left))
                                n = args.requests
                                row = (n / took, trips / n, cpu / n * 1000, server_cpu / n * 1000)
                                runs[who].append(row)
                                print("%s %s %s run %d: %.1f req/s, %.2f round trips/req, "
                                      "%.2f ms CPU/req, server %.2f ms CPU/req"
                                      % ((name, delays, who, i + 1) + row), flush=True)
                    finally:
                        db_relay.close()
                        peer_relay.close()
                    for who, rows in runs.items():
                        med = [statistics.median(r[k] for r in rows) for k in range(4)]
                        results.append((name, delays, who, med))
            finally:
                db.close()
    finally:
        peer.kill()
        peer.wait()
        shutil.rmtree(work, ignore_errors=True)

    print("\n| database | delays db/peer ms | contestant | requests/s | DB round trips/request "
          "| CPU/request | server CPU/request |")
    print("|---|---|---|---|---|---|---|")
    for name, delays, who, med in results:
        print("| %s | %s | %s | %.1f | %.2f | %.2f ms | %.2f ms |" % ((name, delays, who) +
                                                                     tuple(med)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
