#!/usr/bin/env python3
"""Memory of one large answer: the real SvcWSTavro /CONSOLE handles one pending request whose
answer is --mib MiB (--items campaigns, each carrying an equal share of the bytes in its
dsRetorno, a field the service reads and does not write), on a Firebird server of the
benchmark's own, over HTTPS from the recall peer. Prints the service's peak resident memory
(VmHWM) with that answer and with a small one, and the difference over the answer's size. Run by
hand (see bench/README.md).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "bench", "deploy"))
sys.path.insert(0, os.path.join(ROOT, "bench", "soak"))
from run_deploy import FirebirdDb, Relay  # noqa: E402
from run_inflight import PEER, SERVICE_PATH, run_service  # noqa: E402
from run_soak import make_certificates  # noqa: E402


def answer(items, share):
    filler = "x" * share
    body = "".join(
        "<item><frase>Campanha %d</frase><qtdLinhas>1</qtdLinhas><tipo>R</tipo>"
        "<status>A</status><grupo>G%04d</grupo><dsRetorno>%s</dsRetorno>"
        "<flagRetorno>S</flagRetorno></item>" % (i, i, filler) for i in range(items))
    return ('<?xml version="1.0" encoding="utf-8"?><soapenv:Envelope '
            'xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/"><soapenv:Body>'
            "<obterRecallsResponse><obterRecallsReturn>%s</obterRecallsReturn>"
            "</obterRecallsResponse></soapenv:Body></soapenv:Envelope>" % body).encode()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "src", "service",
                                                      "SvcWSTavro"))
    parser.add_argument("--mib", type=float, default=50)
    parser.add_argument("--items", type=int, default=50)
    parser.add_argument("--in-flight", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=600)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="svcw-answer.")
    os.chmod(work, 0o777)
    os.makedirs(os.path.join(work, "certs"))
    ca, cert, key = make_certificates(os.path.join(work, "certs"))
    db = FirebirdDb(work, 1)
    peer = subprocess.Popen([sys.executable, PEER, "--cert", cert, "--key", key],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    peer_port = int(peer.stdout.readline().split()[1])
    db_relay = Relay(0, **db.target())
    url = "https://127.0.0.1:%d%s" % (peer_port, SERVICE_PATH)
    peaks = {}
    try:
        for name, size in (("small", 1000), ("large", int(args.mib * 1024 * 1024))):
            body = answer(args.items, max(1, size // args.items))
            peer.stdin.write(json.dumps({"cmd": "push", "status": 200,
                                         "body_hex": body.hex()}) + "\n")
            peer.stdin.flush()
            if peer.stdout.readline().strip() != "OK":
                raise RuntimeError("the peer refused the answer")
            db.reset()
            *_, rss, _ = run_service(args, db, work, db_relay, url, ca, args.in_flight)
            if db.pending():
                raise RuntimeError("the request was not answered")
            peaks[name] = (rss, len(body))
            print("%s answer: %.1f MiB, peak RSS %.1f MiB" % (name, len(body) / 1048576,
                                                              rss / 1024), flush=True)
    finally:
        db_relay.close()
        peer.kill()
        peer.wait()
        db.close()
        shutil.rmtree(work, ignore_errors=True)
    grown = (peaks["large"][0] - peaks["small"][0]) * 1024
    print("held for the answer: %.1f MiB, %.2f times its size"
          % (grown / 1048576, grown / peaks["large"][1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
