#!/usr/bin/env python3
"""Several look-ups in flight: the real SvcWSTavro /CONSOLE with MaxInFlight N against a
Firebird server behind a relay of 1 ms and the HTTPS recall peer behind a relay of 100 ms, with
and without a think time of the peer, for N = 1, 2, 4, 8, 16. Run by hand (see bench/README.md).

Each run handles the same pending requests (5 campaigns each, auto mode of the peer) on a fresh
table. Printed per run: requests per second (from the first cycle's first line to "Nenhuma
Consulta pendente encontrada"), database round trips per request (counted by the relay, the
connection's own included), the service's peak resident memory (VmHWM) and its CPU per request.
Each run's rows (INT_RECALL_VEICULO and the requests' flags) and each request's block of log
lines (time stamps removed) are compared with those of N = 1: the run fails when they differ.
"""

import argparse
import glob
import hashlib
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "bench", "deploy"))
sys.path.insert(0, os.path.join(ROOT, "bench", "soak"))
from run_deploy import FirebirdDb, Relay, ServerCpu, cpu_seconds  # noqa: E402
from run_soak import make_certificates  # noqa: E402

PEER = os.path.join(ROOT, "tests", "peer", "recall_peer.py")
SERVICE_PATH = "/services/RecallISSService_SearchWarrantyRecallV2Proxy"
FIRST = "Iniciando Consulta na tabela de pendendentes"
DONE = "Nenhuma Consulta pendente encontrada"
PREPARING = "Preparando Consulta para o chassi "


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def blocks(logfile):
    """Each request's block of log lines (time stamps removed), by chassis, and the order, over
    the rolled-over files (Log<time>.txt, oldest first) and the current one."""
    out, order, current = {}, [], None
    folder = os.path.dirname(logfile)
    files = sorted(glob.glob(os.path.join(folder, "Log[0-9]*.txt"))) + [logfile]
    text = b""
    for name in files:
        with open(name, "rb") as f:
            text += f.read()
    for raw in text.split(b"\r\n"):
        line = raw.decode("utf-8", "replace")
        sep = line.find(": ")
        message = line[sep + 2:] if sep >= 0 else line
        if message.startswith(PREPARING):
            current = message[len(PREPARING):]
            if current in out:
                raise RuntimeError("two blocks of %s" % current)
            out[current] = [message]
            order.append(current)
        elif message.startswith(FIRST) or message.startswith(DONE) or not message:
            current = None
        elif current is not None:
            out[current].append(message)
    return out, order


def rows_digest(db):
    out = db.fb.isql(db.direct, "set heading off;\n"
                     "select CHASSI, CAMPANHA, DESCR_CAMPANHA, STATUS from INT_RECALL_VEICULO "
                     "order by 1, 2;\nselect CHASSI, STATUS_CONSISTENCIA from INT_CHAMADA_RECALL "
                     "order by 1;\n")
    return hashlib.sha256(out.encode()).hexdigest(), out.count("\n")


def run_service(args, db, work, db_relay, url, ca, n):
    config = os.path.join(work, "config")
    logdir = os.path.join(work, "log")
    shutil.rmtree(config, ignore_errors=True)
    shutil.rmtree(logdir, ignore_errors=True)
    os.makedirs(config)
    os.makedirs(logdir)
    values, _ = db.service_settings(db_relay.port)
    values.update({"DirLog": logdir + "/", "LogAtivo": "TRUE", "EndWeb": url, "CAFile": ca,
                   "MaxInFlight": str(n)})
    with open(os.path.join(config, "registry.reg"), "w") as f:
        f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\Software\\ZRM\\WSTavro]\r\n" +
                "".join('"%s"="%s"\r\n' % kv for kv in values.items()))
    os.chmod(os.path.join(config, "registry.reg"), 0o600)
    env = dict(os.environ, SVCWSTAVRO_CONFIG_DIR=config)
    logfile = os.path.join(logdir, "LogSrvWSTavro.txt")
    db_relay.round_trips()
    launched = time.monotonic()
    svc = subprocess.Popen([args.exe, "/CONSOLE"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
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
        rss = peak_rss_kib(svc.pid)
    finally:
        svc.send_signal(signal.SIGTERM)
        try:
            svc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            svc.kill()
            svc.wait()
    return took, trips, cpu, server_cpu, rss, blocks(logfile)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "src", "service",
                                                      "SvcWSTavro"))
    parser.add_argument("--requests", type=int, default=500)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--in-flight", nargs="+", type=int, default=[1, 2, 4, 8, 16])
    parser.add_argument("--think-ms", nargs="+", type=float, default=[0, 200])
    parser.add_argument("--db-rtt-ms", type=float, default=1)
    parser.add_argument("--peer-rtt-ms", type=float, default=100)
    parser.add_argument("--timeout", type=float, default=900)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="svcw-inflight.")
    os.chmod(work, 0o777)  # the Firebird server writes the database file as its own user
    os.makedirs(os.path.join(work, "certs"))
    ca, cert, key = make_certificates(os.path.join(work, "certs"))
    db = FirebirdDb(work, args.requests)
    results = []
    failed = False
    try:
        for think in args.think_ms:
            peer = subprocess.Popen([sys.executable, PEER, "--cert", cert, "--key", key,
                                     "--auto", "5", "--think", str(think / 1000)],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            peer_port = int(peer.stdout.readline().split()[1])
            db_relay = Relay(args.db_rtt_ms, **db.target())
            peer_relay = Relay(args.peer_rtt_ms, port=peer_port)
            url = "https://127.0.0.1:%d%s" % (peer_relay.port, SERVICE_PATH)
            reference = None
            try:
                for n in args.in_flight:
                    runs = []
                    for i in range(args.repeat):
                        db.reset()
                        took, trips, cpu, _, rss, (found, order) = run_service(
                            args, db, work, db_relay, url, ca, n)
                        left = db.pending()
                        digest = rows_digest(db)
                        same = "-"
                        if reference is None and n == 1:
                            reference = (digest, found)
                        elif reference is not None:
                            same_rows = digest == reference[0]
                            same_blocks = found == reference[1]
                            same = "yes" if same_rows and same_blocks else "NO"
                            if same == "NO":
                                failed = True
                        r = args.requests
                        row = (r / took, trips / r, rss / 1024, cpu / r * 1000)
                        runs.append(row)
                        print("think %g ms, N=%d run %d: %.1f req/s, %.2f round trips/req, "
                              "peak RSS %.1f MiB, %.2f ms CPU/req, left %d, blocks %d, "
                              "same as N=1: %s, completion order differs: %s"
                              % ((think, n, i + 1) + row +
                                 (left, len(found), same,
                                  "yes" if order != sorted(order) else "no")), flush=True)
                        if left or len(found) != args.requests:
                            failed = True
                    med = tuple(statistics.median(x[k] for x in runs) for k in range(4))
                    results.append((think, n, med, same))
            finally:
                db_relay.close()
                peer_relay.close()
                peer.kill()
                peer.wait()
    finally:
        db.close()
        shutil.rmtree(work, ignore_errors=True)

    print("\n| peer think time | MaxInFlight | requests/s | ratio to N=1 | DB round trips/request "
          "| peak RSS | CPU/request | rows and blocks as N=1 |")
    print("|---|---|---|---|---|---|---|---|")
    base = {}
    for think, n, med, same in results:
        if n == 1:
            base[think] = med[0]
        ratio = med[0] / base[think] if think in base else float("nan")
        print("| %g ms | %d | %.1f | %.2f | %.2f | %.1f MiB | %.2f ms | %s |"
              % (think, n, med[0], ratio, med[1], med[2], med[3], same))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
