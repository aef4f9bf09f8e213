#!/usr/bin/env python3
"""A recall web service that misbehaves at random, for the fault soak (run_soak.py).

Listens on 127.0.0.1 over HTTPS (--cert/--key) or HTTP and prints "PORT <n>" as its first line.
Every obterRecalls is answered with one kind, drawn at random: with probability --odd-rate
one of the kinds below other than "good" (equally likely), otherwise "good". A good answer carries the campaigns
derived from the chassis (campaigns_for below), so the soak can tell whether the service wrote
a chassis's own campaigns. Each answer is appended to --answers as "<chassis>\t<kind>" once it
has been sent (or the connection broken), so the soak knows the last answer each chassis got.

Kinds:
  good         200, text/xml, the chassis's campaigns
  good_drip    the same answer trickled in small pieces over about 1.5 s (slower than a good
               answer, still above the stall limit)
  soap_fault   500, text/xml, a SOAP fault
  http_500     500, text/html, an error page
  wrong_type   200 and the good body, as "text/html", as "text/plain" or without Content-Type
  bad_xml      200, text/xml, a body cut in the middle of an element
  reset        the connection reset (RST) before any byte of the answer
  reset_mid    the head and half the body, then a reset
  stall        the head and a few bytes, then silence for --stall-seconds, then a close
"""

import argparse
import hashlib
import http.server
import random
import re
import socket
import socketserver
import ssl
import struct
import threading
import time
from xml.sax.saxutils import escape

SOAP_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
XSI = "http://www.w3.org/2001/XMLSchema-instance"
ODD_KINDS = ["good_drip", "soap_fault", "http_500", "wrong_type", "bad_xml", "reset",
             "reset_mid", "stall"]


def campaigns_for(chassis):
    """The flag and the campaigns (grupo, frase, status) a good answer carries for a chassis."""
    digest = hashlib.sha256(chassis.encode("utf-8")).digest()
    count = 1 + digest[0] % 3
    flag = "K%d" % (digest[1] % 10)
    items = [("G%s-%d" % (chassis[-6:], i), "Campanha %d do chassi %s" % (i, chassis),
              "AB"[digest[2 + i] % 2]) for i in range(count)]
    return flag, items


def good_body(chassis):
    flag, items = campaigns_for(chassis)
    xml = "".join(
        "<item><frase>%s</frase><qtdLinhas>%d</qtdLinhas><tipo>R</tipo><status>%s</status>"
        "<grupo>%s</grupo><dsRetorno>OK</dsRetorno><flagRetorno>%s</flagRetorno></item>"
        % (escape(frase), len(items), status, escape(grupo), flag)
        for grupo, frase, status in items)
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<soapenv:Envelope xmlns:soapenv="%s" xmlns:xsi="%s"><soapenv:Body>'
            "<obterRecallsResponse><obterRecallsReturn>%s</obterRecallsReturn>"
            "</obterRecallsResponse></soapenv:Body></soapenv:Envelope>"
            % (SOAP_ENV, XSI, xml)).encode("utf-8")


def fault_body():
    return ('<?xml version="1.0" encoding="utf-8"?><soapenv:Envelope xmlns:soapenv="%s">'
            "<soapenv:Body><soapenv:Fault><faultcode>soapenv:Server</faultcode>"
            "<faultstring>Servico indisponivel</faultstring></soapenv:Fault></soapenv:Body>"
            "</soapenv:Envelope>" % SOAP_ENV).encode("utf-8")


def head(status, reason, content_type, length):
    """The response head; content_type None sends no Content-Type header."""
    typed = "" if content_type is None else "Content-Type: %s\r\n" % content_type
    return ("HTTP/1.1 %d %s\r\n%sContent-Length: %d\r\nConnection: close\r\n\r\n"
            % (status, reason, typed, length)).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        if isinstance(self.request, ssl.SSLSocket):
            self.request.settimeout(30)
            self.request.do_handshake()
        self.request.settimeout(60)
        super().setup()

    def log_message(self, *args):
        pass

    def reset(self):
        """Ends the connection with a TCP reset instead of an orderly close."""
        try:
            self.wfile.flush()
        except OSError:
            pass
        self.close_connection = True
        self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        # The socket closes (and so resets) only once its stream wrappers are closed too.
        self.wfile.close()
        self.rfile.close()
        self.request.close()

    def send(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        m = re.search(rb"<chassi_placa[^>]*>(.*?)</chassi_placa>", body, re.S)
        chassis = m.group(1).decode("utf-8", "replace") if m else ""
        state = self.server.state
        with state.lock:
            kind = state.rng.choice(ODD_KINDS) if state.rng.random() < state.odd_rate else "good"
        self.close_connection = True
        try:
            self.answer(kind, chassis)
        except OSError:
            pass  # the client gave up: the answer still counts as given
        state.note(chassis, kind)

    def answer(self, kind, chassis):
        good = good_body(chassis)
        if kind == "good":
            self.send(head(200, "OK", "text/xml; charset=utf-8", len(good)) + good)
        elif kind == "good_drip":
            data = head(200, "OK", "text/xml; charset=utf-8", len(good)) + good
            pieces = 8
            step = (len(data) + pieces - 1) // pieces
            for i in range(0, len(data), step):
                self.send(data[i:i + step])
                time.sleep(0.2)
        elif kind == "soap_fault":
            body = fault_body()
            self.send(head(500, "Internal Server Error", "text/xml; charset=utf-8", len(body))
                      + body)
        elif kind == "http_500":
            body = b"<html><body><h1>500 Internal Server Error</h1></body></html>"
            self.send(head(500, "Internal Server Error", "text/html", len(body)) + body)
        elif kind == "wrong_type":
            with self.server.state.lock:
                content_type = self.server.state.rng.choice(["text/html", "text/plain", None])
            self.send(head(200, "OK", content_type, len(good)) + good)
        elif kind == "bad_xml":
            body = good[:len(good) * 2 // 3]
            self.send(head(200, "OK", "text/xml; charset=utf-8", len(body)) + body)
        elif kind == "reset":
            self.reset()
        elif kind == "reset_mid":
            self.send(head(200, "OK", "text/xml; charset=utf-8", len(good)) + good[:len(good) // 2])
            self.reset()
        elif kind == "stall":
            self.send(head(200, "OK", "text/xml; charset=utf-8", len(good)) + good[:20])
            time.sleep(self.server.state.stall_seconds)


class State:
    def __init__(self, odd_rate, seed, answers, stall_seconds):
        self.lock = threading.Lock()
        self.rng = random.Random(seed)
        self.odd_rate = odd_rate
        self.answers = answers
        self.stall_seconds = stall_seconds

    def note(self, chassis, kind):
        with self.lock:
            self.answers.write("%s\t%s\n" % (chassis, kind))
            self.answers.flush()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--answers", required=True)
    parser.add_argument("--odd-rate", type=float, default=0.05)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--stall-seconds", type=float, default=3.0)
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.state = State(args.odd_rate, args.seed, open(args.answers, "a", encoding="utf-8"),
                         args.stall_seconds)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever(0.1)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
