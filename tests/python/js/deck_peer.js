// A Yjs replica of a deck for the collaboration tests: reads one JSON request on stdin
// {"state": hex update, "story": key, "insert": text, "sv": hex state vector}, applies the
// state, reports the deck layout it sees, inserts the text at the start of the story, and
// writes the update the deck lacks (from its state vector). Run with NODE_PATH=/usr/share/nodejs.
const Y = require('yjs')

const hex = (u8) => Buffer.from(u8).toString('hex')
const unhex = (h) => new Uint8Array(Buffer.from(h, 'hex'))

let input = ''
process.stdin.on('data', (chunk) => { input += chunk })
process.stdin.on('end', () => {
  const req = JSON.parse(input)
  const doc = new Y.Doc()
  doc.clientID = 424242
  Y.applyUpdate(doc, unhex(req.state))
  const meta = doc.getMap('pptx:meta')
  const order = doc.getArray('pptx:slide-order')
  const story = doc.getMap('pptx:stories').get(req.story)
  const marks = story.toDelta()
    .filter((op) => op.insert instanceof Y.Map)
    .map((op) => op.insert.get('_kind'))
  story.insert(0, req.insert)
  const out = {
    metaKeys: Array.from(meta.keys()).sort(),
    packageJsonIsBytes: meta.get('packageJson') instanceof Uint8Array,
    slideOrder: order.toArray(),
    marks,
    text: story.toString(),
    update: hex(Y.encodeStateAsUpdate(doc, unhex(req.sv)))
  }
  process.stdout.write(JSON.stringify(out))
})
