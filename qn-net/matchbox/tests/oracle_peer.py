#!/usr/bin/python3
"""A WebRTC stack and a signalling server that are not ours, for the transport's oracle test.

  oracle_peer.py server          a signalling server speaking the transport's JSON format on
                                 127.0.0.1 and a free port; prints "ws://127.0.0.1:PORT" and
                                 serves until standard input closes
  oracle_peer.py peer ROOM_URL   an aiortc peer that joins the room, meets the first other
                                 member with the same two negotiated data channels (0 ordered,
                                 1 unordered without retransmits) and echoes every message
                                 back, reversed, on the channel it came in on; it ends when
                                 the other member leaves

Signalling frames: server to client {"IdAssigned": id}, {"NewPeer": id}, {"PeerLeft": id},
{"Signal": {"sender": id, "data": s}}; client to server {"Signal": {"receiver": id, "data": s}};
s is {"Offer": sdp}, {"Answer": sdp} or {"IceCandidate": candidate line}. A room holds two
members; a third is refused with 409. The member told of a new peer makes the offer.
"""

import asyncio
import http
import json
import sys
import uuid

import websockets


# ---- the signalling server ----

async def serve():
    rooms = {}  # path -> {id: websocket}

    async def process_request(path, headers):
        if not path.startswith("/qn-"):
            return http.HTTPStatus.NOT_FOUND, [], b"no such room\n"
        if len(rooms.get(path, {})) >= 2:
            return http.HTTPStatus.CONFLICT, [], b"room full\n"
        return None

    async def handler(ws, path):
        me = uuid.uuid4().hex
        room = rooms.setdefault(path, {})
        others = list(room.items())
        room[me] = ws
        await ws.send(json.dumps({"IdAssigned": me}))
        for _, other in others:
            await other.send(json.dumps({"NewPeer": me}))
        try:
            async for frame in ws:
                try:
                    msg = json.loads(frame)
                    signal = msg["Signal"]
                    to = room.get(signal["receiver"])
                except (ValueError, KeyError, TypeError):
                    continue
                if to is not None and to is not ws:
                    await to.send(json.dumps({"Signal": {"sender": me, "data": signal["data"]}}))
        finally:
            del room[me]
            for _, other in list(room.items()):
                try:
                    await other.send(json.dumps({"PeerLeft": me}))
                except websockets.ConnectionClosed:
                    pass

    async with websockets.serve(handler, "127.0.0.1", 0, process_request=process_request,
                                max_size=64 * 1024, compression=None) as server:
        port = server.sockets[0].getsockname()[1]
        print(f"ws://127.0.0.1:{port}", flush=True)
        await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)


# ---- the aiortc peer ----

async def peer(room_url):
    from aiortc import RTCPeerConnection, RTCSessionDescription
    from aiortc.sdp import candidate_from_sdp

    pc = RTCPeerConnection()
    channels = [
        pc.createDataChannel("qn-reliable", negotiated=True, id=0, ordered=True),
        pc.createDataChannel("qn-unreliable", negotiated=True, id=1, ordered=False, maxRetransmits=0),
    ]
    for channel in channels:
        def echo(message, channel=channel):
            if isinstance(message, bytes):
                channel.send(message[::-1])
        channel.on("message", echo)

    other = None
    async with websockets.connect(room_url, max_size=64 * 1024, compression=None) as ws:
        async def send(data):
            await ws.send(json.dumps({"Signal": {"receiver": other, "data": data}}))

        async for frame in ws:
            msg = json.loads(frame)
            if "NewPeer" in msg and other is None:
                other = msg["NewPeer"]
                await pc.setLocalDescription(await pc.createOffer())
                await send({"Offer": pc.localDescription.sdp})
            elif "PeerLeft" in msg and msg["PeerLeft"] == other:
                break
            elif "Signal" in msg:
                sender, data = msg["Signal"]["sender"], msg["Signal"]["data"]
                if other is None and "Offer" in data:
                    other = sender
                if sender != other:
                    continue
                if "Offer" in data:
                    await pc.setRemoteDescription(RTCSessionDescription(data["Offer"], "offer"))
                    await pc.setLocalDescription(await pc.createAnswer())
                    await send({"Answer": pc.localDescription.sdp})
                elif "Answer" in data:
                    await pc.setRemoteDescription(RTCSessionDescription(data["Answer"], "answer"))
                elif "IceCandidate" in data and data["IceCandidate"]:
                    line = data["IceCandidate"]
                    if line.startswith("candidate:"):
                        line = line[len("candidate:"):]
                    candidate = candidate_from_sdp(line)
                    candidate.sdpMLineIndex = 0
                    await pc.addIceCandidate(candidate)
    await pc.close()


if __name__ == "__main__":
    if sys.argv[1:2] == ["server"]:
        asyncio.run(serve())
    elif sys.argv[1:2] == ["peer"] and len(sys.argv) == 3:
        asyncio.run(peer(sys.argv[2]))
    else:
        sys.exit(__doc__)
