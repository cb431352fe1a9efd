// Yjs replicas of a deck for the delivery tests: reads JSON requests on stdin, one a line,
// {"updates": [hex updates in delivery order], "client": id, "story": key or null, "insert": text,
// "set": [root, key, member, value] or null, "sv": hex state vector}. For each it makes a new
// document, applies the updates in that order (Yjs holds what waits for missing changes), inserts
// the text at the start of the story when one is named, sets the record member when one is named,
// and writes one line: its state vector, the update beyond "sv", and what it holds of the deck
// (slide order, story texts and shape records). One process serves many requests, since a node
// start costs a few tenths of a second. Run with NODE_PATH=/usr/share/nodejs.
const Y = require('yjs')

const hex = (u8) => Buffer.from(u8).toString('hex')
const unhex = (h) => new Uint8Array(Buffer.from(h, 'hex'))

const answer = (req) => {
  const doc = new Y.Doc()
  doc.clientID = req.client
  for (const u of req.updates) Y.applyUpdate(doc, unhex(u))
  const stories = doc.getMap('pptx:stories')
  if (req.story && stories.get(req.story) instanceof Y.Text) stories.get(req.story).insert(0, req.insert)
  // "set": [root, record key, member, value]: a member of a record set, as a generic client sets it.
  if (req.set) {
    const [root, key, member, value] = req.set
    const record = doc.getMap(root).get(key)
    if (record instanceof Y.Map) record.set(member, value)
  }
  const texts = {}
  for (const k of Array.from(stories.keys()).sort()) {
    const t = stories.get(k)
    if (t instanceof Y.Text) texts[k] = t.toString()
  }
  const out = {
    sv: hex(Y.encodeStateVector(doc)),
    update: hex(Y.encodeStateAsUpdate(doc, unhex(req.sv || '00'))),
    pending: doc.store.pendingStructs !== null || doc.store.pendingDs !== null,
    order: doc.getArray('pptx:slide-order').toArray(),
    shapes: Array.from(doc.getMap('pptx:shapes').keys()).sort(),
    texts
  }
  return JSON.stringify(out)
}

require('readline').createInterface({ input: process.stdin, terminal: false }).on('line', (line) => {
  if (line.trim() !== '') process.stdout.write(answer(JSON.parse(line)) + '\n')
})
