// Regenerates the update fixtures of the C++ collaborative-document tests with Yjs:
//   NODE_PATH=/usr/share/nodejs node tests/data/crdt/make_fixtures.js
// Each NAME.bin is an update (version 1); NAME.json, where present, the content it gives.
const Y = require('yjs')
const fs = require('fs')
const path = require('path')
const out = (name, bytes) => fs.writeFileSync(path.join(__dirname, name), Buffer.from(bytes))

// Every value kind in a map, nested types, an array with a deletion in the middle.
{
  const d = new Y.Doc(); d.clientID = 11
  const m = d.getMap('m')
  const a = d.getArray('a')
  d.transact(() => {
    m.set('undef', undefined); m.set('null', null); m.set('int', -42); m.set('f32', 0.5)
    m.set('f64', 0.1); m.set('big', { b: 12345678901234n }); m.set('t', true); m.set('f', false)
    m.set('s', 'héllo 😀'); m.set('obj', { x: [1, 'y', null] }); m.set('arr', [1, 2])
    m.set('bin', new Uint8Array([0, 1, 255]))
    const nm = new Y.Map(); m.set('nested', nm); nm.set('deep', 'yes')
    const na = new Y.Array(); m.set('list', na); na.insert(0, ['p', 'q'])
    a.insert(0, [1, 2, 3, 4, 5])
  })
  d.transact(() => { a.delete(1, 2); m.set('int', 43); m.delete('f') })
  out('kinds.bin', Y.encodeStateAsUpdate(d))
}

// Two clients insert at the same position concurrently; the lower client id goes first.
{
  const a = new Y.Doc(); a.clientID = 5
  const b = new Y.Doc(); b.clientID = 3
  a.getArray('a').insert(0, ['base'])
  Y.applyUpdate(b, Y.encodeStateAsUpdate(a))
  a.getArray('a').insert(1, ['from5a', 'from5b'])
  b.getArray('a').insert(1, ['from3'])
  b.getMap('m').set('k', 'b wins?'); a.getMap('m').set('k', 'a wins?')
  out('concurrent_a.bin', Y.encodeStateAsUpdate(a))
  out('concurrent_b.bin', Y.encodeStateAsUpdate(b, Y.encodeStateVector(a)))
  Y.applyUpdate(a, Y.encodeStateAsUpdate(b))
  out('concurrent_merged.bin', Y.encodeStateAsUpdate(a))
  fs.writeFileSync(path.join(__dirname, 'concurrent.json'), JSON.stringify({ a: a.getArray('a').toJSON(), m: a.getMap('m').toJSON() }))
}

// An update in two halves: the second depends on the first (same client and another).
{
  const d = new Y.Doc(); d.clientID = 21
  const e = new Y.Doc(); e.clientID = 22
  d.getArray('a').insert(0, ['one', 'two', 'three'])
  const first = Y.encodeStateAsUpdate(d)
  Y.applyUpdate(e, first)
  e.getArray('a').insert(1, ['between'])
  e.getArray('a').delete(2, 1)
  out('chain_1.bin', first)
  out('chain_2.bin', Y.encodeStateAsUpdate(e, Y.encodeStateVector(d)))
  Y.applyUpdate(d, Y.encodeStateAsUpdate(e))
  fs.writeFileSync(path.join(__dirname, 'chain.json'), JSON.stringify({ a: d.getArray('a').toJSON() }))
}

// A deleted nested map whose children were collected (GC structs and deleted content).
{
  const d = new Y.Doc(); d.clientID = 31
  const m = d.getMap('m')
  const nm = new Y.Map(); m.set('gone', nm)
  nm.set('x', 1); nm.set('y', 'two')
  m.set('kept', 'here')
  m.delete('gone')
  out('collected.bin', Y.encodeStateAsUpdate(d))
}
