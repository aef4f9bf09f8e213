#!/usr/bin/env python3
"""A scripted stand-in for the recall web service, for tests and the demo.

Listens on 127.0.0.1 (port 0 by default: the system picks one) over HTTP, or HTTPS with
--cert/--key, and prints "PORT <n>" as its first line on standard output.

Every request is recorded in --record-dir as <nnnnnn>.req: a first line "# client <host>:<port>",
then the request exactly as received (request line, headers, blank line, body). Every accepted
connection (after its TLS handshake) is recorded as <nnnnnn>.conn: "client <host>:<port>" and
"reused 1" when the client resumed an earlier TLS session, else "reused 0".

--idle-close S closes a kept-alive connection on which no request arrived for S seconds.
--think S makes the auto mode wait S seconds before each answer (the service's own work).

Answers come from a queue of scripted responses; with the queue empty, from the auto mode
(every obterRecalls is answered with N campaigns built from the request's chassis), else a 503.

Commands, one JSON object a line on standard input, each acknowledged with "OK" on stdout:
  {"cmd": "push", "status": 200, "reason": "OK", "content_type": "text/xml; charset=utf-8"
                  (null: no Content-Type header), "body_hex": "...", "headers": [[n, v], ...],
                  "delay": seconds before answering, "stall": seconds to hold the connection
                  without sending anything, "stall_after_head": seconds to hold it after the
                  status line and headers, without the body, "close": true to close after answering,
                  "chunked": true to send the body in 1 KiB chunks with no Content-Length,
                  "drip": seconds to wait after each byte of the answer,
                  "reset": true to read the request and reset the connection (no answer),
                  "chassis": the answer is for the first request about this chassis (others
                  skip it)}
  {"cmd": "auto", "campaigns": N, "flag": "S"}   (campaigns < 0 switches the auto mode off)
  {"cmd": "clear"}                                (drops the queued responses)
  {"cmd": "identity", "cert": PEM, "key": PEM}    (HTTPS: connections accepted from now on use
                                                  this certificate and a fresh TLS context, so no
                                                  earlier session resumes: a restarted peer)
  {"cmd": "quit"}
The peer also ends when standard input is closed.
"""

import argparse
import http.server
import io
import json
import os
import re
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
from xml.sax.saxutils import escape

SOAP_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
XSI = "http://www.w3.org/2001/XMLSchema-instance"


class State:
    def __init__(self, record_dir, campaigns, flag):
        self.lock = threading.Lock()
        self.queue = []
        self.record_dir = record_dir
        self.counter = 0
        self.connections = 0
        self.idle_close = None
        self.think = 0
        self.campaigns = campaigns
        self.flag = flag
        self.tls = None  # the TLS context of new connections (None: plain HTTP)

    def next_response(self, chassis):
        with self.lock:
            for i, script in enumerate(self.queue):
                if script.get("chassis") is None or script["chassis"] == chassis:
                    return self.queue.pop(i)
            return None

    def record(self, client, raw):
        if not self.record_dir:
            return
        with self.lock:
            self.counter += 1
            n = self.counter
        name = os.path.join(self.record_dir, "%06d.req" % n)
        tmp = name + ".tmp"
        with open(tmp, "wb") as f:
            f.write(("# client %s:%d\n" % client).encode())
            f.write(raw)
        os.replace(tmp, name)


    def record_connection(self, client, reused):
        if not self.record_dir:
            return
        with self.lock:
            self.connections += 1
            n = self.connections
        name = os.path.join(self.record_dir, "%06d.conn" % n)
        with open(name + ".tmp", "w") as f:
            f.write("client %s:%d\nreused %d\n" % (client[0], client[1], 1 if reused else 0))
        os.replace(name + ".tmp", name)


def auto_body(chassis, campaigns, flag):
    items = []
    for i in range(campaigns):
        items.append(
            "<item>"
            "<frase>Campanha %d do chassi %s</frase>"
            "<qtdLinhas>%d</qtdLinhas>"
            "<tipo>R</tipo>"
            "<status>A</status>"
            "<grupo>C%04d</grupo>"
            "<dsRetorno>OK</dsRetorno>"
            "<flagRetorno>%s</flagRetorno>"
            "</item>" % (i, escape(chassis), campaigns, i, escape(flag)))
    return (
        '<?xml version="1.0" encoding="utf-8"?>'
        '<soapenv:Envelope xmlns:soapenv="%s" xmlns:xsi="%s">'
        "<soapenv:Body><obterRecallsResponse>"
        "<obterRecallsReturn>%s</obterRecallsReturn>"
        "</obterRecallsResponse></soapenv:Body></soapenv:Envelope>"
        % (SOAP_ENV, XSI, "".join(items))).encode("utf-8")


def unescape_xml(text):
    return (text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"')
            .replace("&apos;", "'").replace("&amp;", "&"))


class Recorder:
    """Reads through to the connection and keeps every byte read, so the request can be
    recorded exactly as it arrived."""

    def __init__(self, stream):
        self.stream = stream
        self.seen = bytearray()

    def readline(self, *args):
        data = self.stream.readline(*args)
        self.seen += data
        return data

    def read(self, *args):
        data = self.stream.read(*args)
        self.seen += data
        return data

    def take(self):
        data = bytes(self.seen)
        self.seen.clear()
        return data

    def close(self):
        self.stream.close()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "RecallPeer/1.0"
    # Headers and body go out in separate writes: without this the body would wait for the
    # client's delayed acknowledgement of the headers (40 ms on Linux) on a kept-alive link.
    disable_nagle_algorithm = True
    sys_version = ""

    def setup(self):
        reused = False
        if isinstance(self.request, ssl.SSLSocket):
            self.request.settimeout(30)
            self.request.do_handshake()
            self.request.settimeout(None)
            reused = self.request.session_reused
        self.server.state.record_connection(self.client_address, reused)
        # A wait for the next request longer than this ends the connection (handle_one_request
        # takes the time-out as the end of the connection).
        self.timeout = self.server.state.idle_close
        super().setup()
        self.rfile = Recorder(self.rfile)

    def log_message(self, *args):
        pass

    def handle_one(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.server.state.record(self.client_address, self.rfile.take())
        return body

    def do_POST(self):
        body = self.handle_one()
        self.answer(body)

    def do_GET(self):
        body = self.handle_one()
        self.answer(body)

    def answer(self, request_body):
        state = self.server.state
        m = re.search(rb"<chassi_placa[^>]*>(.*?)</chassi_placa>", request_body, re.S)
        chassis = unescape_xml(m.group(1).decode("utf-8", "replace")) if m else ""
        script = state.next_response(chassis)
        if script is None:
            if state.campaigns >= 0:
                script = {"status": 200, "reason": "OK",
                          "content_type": "text/xml; charset=utf-8",
                          "body": auto_body(chassis, state.campaigns, state.flag),
                          "delay": state.think}
            else:
                script = {"status": 503, "reason": "No Script", "content_type": "text/plain",
                          "body": b"no scripted response"}
        if script.get("delay"):
            time.sleep(float(script["delay"]))
        if script.get("reset"):
            # An abortive close: the client sees its connection reset, not ended.
            self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.request.close()
            self.close_connection = True
            return
        if script.get("stall"):
            time.sleep(float(script["stall"]))
            self.close_connection = True
            return
        body = script.get("body")
        if body is None:
            body = bytes.fromhex(script.get("body_hex", ""))
        drip = float(script.get("drip") or 0)
        if drip:
            connection, self.wfile = self.wfile, io.BytesIO()
        self.send_response_only(int(script.get("status", 200)), script.get("reason", "OK"))
        content_type = script.get("content_type", "text/xml; charset=utf-8")
        if content_type is not None:
            self.send_header("Content-Type", content_type)
        for name, value in script.get("headers", []):
            self.send_header(name, value)
        chunked = bool(script.get("chunked"))
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(body)))
        if script.get("close"):
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if script.get("stall_after_head"):
            self.wfile.flush()
            time.sleep(float(script["stall_after_head"]))
            self.close_connection = True
            return
        if chunked:
            for i in range(0, len(body), 1024):
                piece = body[i:i + 1024]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.wfile.write(body)
        if drip:
            answer, self.wfile = self.wfile.getvalue(), connection
            for i in range(len(answer)):
                self.wfile.write(answer[i:i + 1])
                self.wfile.flush()
                time.sleep(drip)
        self.wfile.flush()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # a client that gave up (bad certificate, time-out) is no error of the peer

    def get_request(self):
        connection, client = self.socket.accept()
        tls = self.state.tls
        if tls is not None:
            connection = tls.wrap_socket(connection, server_side=True,
                                         do_handshake_on_connect=False)
        return connection, client


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--record-dir")
    parser.add_argument("--auto", type=int, default=-1, help="campaigns per auto answer")
    parser.add_argument("--flag", default="S")
    parser.add_argument("--think", type=float, default=0,
                        help="seconds the auto mode waits before each answer")
    parser.add_argument("--idle-close", type=float, help="seconds a kept-alive connection waits")
    args = parser.parse_args()

    server = Server(("127.0.0.1", args.port), Handler)
    server.state = State(args.record_dir, args.auto, args.flag)
    server.state.idle_close = args.idle_close
    server.state.think = args.think
    if args.cert:
        server.state.tls = tls_context(args.cert, args.key)
    print("PORT %d" % server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, args=(0.1,), daemon=True).start()

    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        command = json.loads(line)
        cmd = command.get("cmd")
        if cmd == "push":
            with server.state.lock:
                server.state.queue.append(command)
        elif cmd == "auto":
            server.state.campaigns = int(command.get("campaigns", 1))
            server.state.flag = command.get("flag", "S")
        elif cmd == "identity":
            server.state.tls = tls_context(command["cert"], command["key"])
        elif cmd == "clear":
            with server.state.lock:
                server.state.queue.clear()
        elif cmd == "quit":
            print("OK", flush=True)
            break
        print("OK", flush=True)
    server.shutdown()


if __name__ == "__main__":
    main()
