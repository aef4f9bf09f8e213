#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that adds a round-trip time, for benchmarks over a slow link.

    delay_proxy.py --target-port P --rtt-ms 20
    delay_proxy.py --target-unix /path/to/socket --rtt-ms 1

Prints "PORT <n>" when it listens. A new connection is relayed only one round trip after it was
accepted (as a TCP handshake would cost), and every chunk read in either direction is delivered
half a round trip after it arrived, in order, so transfers in flight overlap as on a real link.

It also counts the round trips of the conversations it carries: one each time a client sends
after its server has answered (or opens the conversation). On SIGUSR1 it prints
"ROUNDTRIPS <n>" (the count over every connection so far) and sets the count back to 0.
Runs until it is killed.
"""

import argparse
import asyncio
import signal

ROUND_TRIPS = [0]


async def pump(reader, writer, delay, turn, from_client):
    """turn: [whether the client spoke last], shared by the two directions of a connection."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def receive():
        while True:
            try:
                data = await reader.read(65536)
            except ConnectionError:
                data = b""
            if data:
                if from_client and not turn[0]:
                    ROUND_TRIPS[0] += 1
                turn[0] = from_client
            queue.put_nowait((loop.time() + delay, data))
            if not data:
                return

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            try:
                if not data:
                    writer.close()
                    return
                writer.write(data)
                await writer.drain()
            except ConnectionError:
                return

    await asyncio.gather(receive(), deliver())


async def relay(client_reader, client_writer, args, rtt):
    await asyncio.sleep(rtt)  # the handshake's round trip
    try:
        if args.target_unix:
            server_reader, server_writer = await asyncio.open_unix_connection(args.target_unix)
        else:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1",
                                                                         args.target_port)
    except OSError:
        client_writer.close()
        return
    turn = [False]
    await asyncio.gather(pump(client_reader, server_writer, rtt / 2, turn, True),
                         pump(server_reader, client_writer, rtt / 2, turn, False))


def report():
    print("ROUNDTRIPS %d" % ROUND_TRIPS[0], flush=True)
    ROUND_TRIPS[0] = 0


async def main():
    parser = argparse.ArgumentParser()
    target = parser.add_mutually_exclusive_group(required=True)
    target.add_argument("--target-port", type=int)
    target.add_argument("--target-unix", help="a Unix socket to relay to instead of a port")
    parser.add_argument("--rtt-ms", type=float, default=20)
    args = parser.parse_args()
    rtt = args.rtt_ms / 1000
    asyncio.get_running_loop().add_signal_handler(signal.SIGUSR1, report)
    server = await asyncio.start_server(lambda r, w: relay(r, w, args, rtt), "127.0.0.1", 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
