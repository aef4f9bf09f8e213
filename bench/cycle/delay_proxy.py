#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that adds a round-trip time, for benchmarks over a slow link.

    delay_proxy.py --target-port P --rtt-ms 20

Prints "PORT <n>" when it listens. A new connection is relayed only one round trip after it was
accepted (as a TCP handshake would cost), and every chunk read in either direction is delivered
half a round trip after it arrived, in order, so transfers in flight overlap as on a real link.
Runs until it is killed.
"""

import argparse
import asyncio


async def pump(reader, writer, delay):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def receive():
        while True:
            try:
                data = await reader.read(65536)
            except ConnectionError:
                data = b""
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


async def relay(client_reader, client_writer, target_port, rtt):
    await asyncio.sleep(rtt)  # the handshake's round trip
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pump(client_reader, server_writer, rtt / 2),
                         pump(server_reader, client_writer, rtt / 2))


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target-port", type=int, required=True)
    parser.add_argument("--rtt-ms", type=float, default=20)
    args = parser.parse_args()
    rtt = args.rtt_ms / 1000
    server = await asyncio.start_server(
        lambda r, w: relay(r, w, args.target_port, rtt), "127.0.0.1", 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
