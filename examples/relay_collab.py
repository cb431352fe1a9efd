"""Two decks and a pycrdt document collaborating through a Yjs relay over WebSockets: a
pycrdt-websocket server on localhost. The deck side speaks the standard y-protocols sync
messages itself:

    sync step 1   [0, 0, len, state vector]  "here is what I have"      -> deck.state_vector()
    sync step 2   [0, 1, len, update]        "here is what you lack"    <- deck.diff(their vector)
    update        [0, 2, len, update]        "here is a new change"     -> deck.apply_update(...)

(len is the payload length as an unsigned LEB128 number). On connecting, each side sends step 1
and answers the other's step 1 with step 2; after a local edit a deck sends the update
diff(state vector before the edit). The relay keeps its own copy of the document and forwards
every change to every client (the sender included; applying an update twice changes nothing).

Then Alice leaves: her host persists `state_as_update()` and saves a file for people to read.
While she is away Bob edits. She comes back by opening the ORIGINAL bytes again (a fresh client
id) and applying the persisted state, reconnects and catches up: nothing doubles. A deck opened
from her saved file is another session, and Bob refuses its updates.

    python3 examples/relay_collab.py [deck.pptx] [output folder]

Needs pycrdt-websocket and websockets (requirements-test.txt).
"""
import asyncio
import sys
import tempfile
from pathlib import Path

import _quorvel_pptx as qp

try:
    import pycrdt
    import websockets
    from pycrdt.websocket import WebsocketServer
except ImportError as missing:
    sys.exit(f"relay_collab.py needs pycrdt, pycrdt-websocket and websockets: {missing}")

HERE = Path(__file__).resolve().parent
DECK = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "tests" / "data" / "deck" / "two_slides.pptx"
OUT = Path(sys.argv[2]) if len(sys.argv) > 2 else Path(tempfile.mkdtemp(prefix="quorvel-"))
ROOM = "/decks/quarterly"
TIMEOUT_S = 30

SYNC, SYNC_STEP1, SYNC_STEP2, SYNC_UPDATE = 0, 0, 1, 2
# The largest message either side takes: an update of up to MAX_COLLABORATION_BYTES in a sync
# message (two type bytes and the LEB128 length). The first sync carries the whole deck, often
# several times the file's size; at websockets' default limit of 1 MiB a larger one would close
# the connection (1009, "message too big"). Relay and clients both need the larger limit.
MAX_MESSAGE_BYTES = qp.MAX_COLLABORATION_BYTES + 16


def leb128(number):
    out = bytearray()
    while True:
        byte, number = number & 0x7F, number >> 7
        out.append(byte | (0x80 if number else 0))
        if not number:
            return bytes(out)


def sync_message(kind, payload):
    return bytes([SYNC, kind]) + leb128(len(payload)) + payload


def read_payload(message):
    """The payload of a sync message: skips the two type bytes and the LEB128 length."""
    length, shift, pos = 0, 0, 2
    while True:
        byte = message[pos]
        length |= (byte & 0x7F) << shift
        pos, shift = pos + 1, shift + 7
        if byte < 0x80:
            return message[pos:pos + length]


class WebsocketChannel:
    """A `websockets` connection as the channel pycrdt's providers and rooms read and write."""

    def __init__(self, connection, path):
        self._connection, self._path = connection, path

    @property
    def path(self):
        return self._path

    def __aiter__(self):
        return self

    async def __anext__(self):
        try:
            return await self.recv()
        except websockets.ConnectionClosed:
            raise StopAsyncIteration from None

    async def send(self, message):
        try:
            await self._connection.send(message)
        except websockets.ConnectionClosed:
            pass  # a client that has left gets nothing more; the relay serves the others

    async def recv(self):
        return bytes(await self._connection.recv())


class DeckClient:
    """One deck replica connected to the relay."""

    def __init__(self, deck):
        self.deck, self.connection = deck, None

    async def run(self, url, connected):
        async with websockets.connect(url, max_size=MAX_MESSAGE_BYTES) as self.connection:
            await self.connection.send(sync_message(SYNC_STEP1, self.deck.state_vector()))
            connected.set()
            async for message in self.connection:
                await self.receive(bytes(message))

    async def receive(self, message):
        if message[0] != SYNC:
            return  # awareness (cursors, presence): not the deck's business
        kind, payload = message[1], read_payload(message)
        if kind == SYNC_STEP1:
            await self.connection.send(sync_message(SYNC_STEP2, self.deck.diff(payload)))
        else:
            try:
                self.deck.apply_update(payload)
            except (qp.InvalidUpdateError, qp.CollaborativeStateError):
                # Refused, nothing changed: ask for everything this replica lacks instead.
                await self.connection.send(sync_message(SYNC_STEP1, self.deck.state_vector()))

    async def edit(self, change):
        before = self.deck.state_vector()
        change(self.deck)
        await self.connection.send(sync_message(SYNC_UPDATE, self.deck.diff(before)))


async def until(condition, what):
    async with asyncio.timeout(TIMEOUT_S):
        while not condition():
            await asyncio.sleep(0.02)
    print("reached:", what)


async def main():
    data = DECK.read_bytes()
    # Every deck replica opens the same file bytes; the pycrdt document starts empty and gets
    # everything from the relay.
    alice = DeckClient(qp.Presentation.open_collaborative(data))
    bob = DeckClient(qp.Presentation.open_collaborative(data))
    story_id = next((story.id for slide in alice.deck for shape in slide.shapes for story in shape.stories), None)
    if story_id is None:
        print(f"{DECK.name}: no shape holds text, so there is nothing for the replicas to type into")
        return

    relay = WebsocketServer(auto_clean_rooms=False)

    async def serve(connection):
        await relay.serve(WebsocketChannel(connection, connection.request.path))

    async with relay, websockets.serve(serve, "127.0.0.1", 0, max_size=MAX_MESSAGE_BYTES) as server:
        port = server.sockets[0].getsockname()[1]  # a free port the system chose
        url = f"ws://127.0.0.1:{port}{ROOM}"
        print("relay listening on", url)
        tasks = {}

        async def connect(client):
            connected = asyncio.Event()
            tasks[client] = asyncio.create_task(client.run(url, connected))
            await connected.wait()

        for client in (alice, bob):
            await connect(client)

        doc = pycrdt.Doc()
        stories = doc.get("pptx:stories", type=pycrdt.Map)
        async with websockets.connect(url, max_size=MAX_MESSAGE_BYTES) as connection:
            async with pycrdt.Provider(doc, WebsocketChannel(connection, ROOM)):
                await until(lambda: story_id in stories, "pycrdt has the deck")

                slides = len(alice.deck) + 1
                await alice.edit(lambda deck: deck.insert_text(story_id, 0, "Alice. "))
                await bob.edit(lambda deck: deck.insert_slide(len(deck)))
                stories[story_id].insert(0, "pycrdt. ")  # the provider sends it

                order = doc.get("pptx:slide-order", type=pycrdt.Array)

                def agreed():
                    a, b = alice.deck.story(story_id).text, bob.deck.story(story_id).text
                    # Paragraph marks are embedded objects in the shared text, so str() skips them.
                    shared = str(stories[story_id])
                    return (a == b and all(edit in text for edit in ("Alice. ", "pycrdt. ") for text in (a, shared))
                            and len(alice.deck) == len(bob.deck) == len(order) == slides)

                try:
                    await until(agreed, "every side has every edit")

                    # Alice leaves: her host keeps the session's state and saves a file.
                    tasks.pop(alice).cancel()
                    persisted = alice.deck.state_as_update()
                    alice.deck.save_path(OUT / "alice-left.pptx")
                    await bob.edit(lambda deck: deck.insert_text(story_id, 0, "Bob, meanwhile. "))

                    # A deck opened from the saved file is a new session: refused, nothing changed.
                    reopened = qp.Presentation.open_collaborative((OUT / "alice-left.pptx").read_bytes())
                    try:
                        bob.deck.apply_update(reopened.diff(bob.deck.state_vector()))
                    except qp.InvalidUpdateError as refusal:
                        print("refused: a deck opened from a saved file:", refusal)

                    # Alice comes back: the original bytes, the persisted state, then the relay.
                    alice = DeckClient(qp.Presentation.open_collaborative(data))
                    alice.deck.apply_update(persisted)
                    await connect(alice)

                    def back():
                        a = alice.deck.story(story_id).text
                        return (a == bob.deck.story(story_id).text and "Bob, meanwhile. " in a
                                and all(a.count(edit) == 1 for edit in ("Alice. ", "pycrdt. "))
                                and len(alice.deck) == len(bob.deck) == slides)

                    await until(back, "alice is back with every edit, none doubled")
                finally:
                    for task in tasks.values():
                        task.cancel()
                    await asyncio.gather(*tasks.values(), return_exceptions=True)

    print("alice:", repr(alice.deck.story(story_id).text), len(alice.deck), "slides")
    print("bob:  ", repr(bob.deck.story(story_id).text), len(bob.deck), "slides")
    alice.deck.save_path(OUT / "alice.pptx")
    bob.deck.save_path(OUT / "bob.pptx")
    assert (OUT / "alice.pptx").read_bytes() == (OUT / "bob.pptx").read_bytes()
    print("the saved decks agree:", OUT / "alice.pptx")


asyncio.run(asyncio.wait_for(main(), 2 * TIMEOUT_S))
