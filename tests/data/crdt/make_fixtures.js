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

// Text scripts (attribute values other than false, 0 and "", which Yjs compares as null): each op list run on a fresh document of client 7 (text root "t"), with the
// chunks (delta) and the whole-state update it gives. Ops: ["ins", index, text, attrs|null
// (null inherits)], ["embed", index, value ({"$map": entries} for a nested map), attrs],
// ["fmt", index, length, attrs], ["del", index, length].
const runTextOps = (t, ops) => {
  for (const [kind, index, a, b] of ops) {
    // Yjs writes into the attribute objects it is given: hand it copies.
    if (kind === 'ins') t.insert(index, a, b === null ? undefined : { ...b })
    else if (kind === 'embed') {
      if (a !== null && typeof a === 'object' && a.$map !== undefined) {
        const m = new Y.Map()
        t.insertEmbed(index, m, { ...b })
        for (const k of Object.keys(a.$map)) m.set(k, a.$map[k])
      } else t.insertEmbed(index, a, { ...b })
    } else if (kind === 'fmt') t.format(index, a, { ...b })
    else if (kind === 'del') t.delete(index, a)
  }
}
const deltaJson = (t) => t.toDelta().map((op) => {
  const out = { insert: op.insert instanceof Y.Map ? { $map: op.insert.toJSON() } : op.insert }
  if (op.attributes) out.attributes = op.attributes
  return out
})
{
  const scripts = [
    // null clears: a character typed into bold text with bold null is not bold
    [['ins', 0, 'hello', { bold: true }], ['ins', 2, 'X', { bold: null }]],
    // inheriting: no attribute set takes the formatting in effect
    [['ins', 0, 'ab', { italic: true }], ['ins', 1, 'c', null], ['ins', 3, 'd', null]],
    // overlapping formats, then deletions that leave marks redundant
    [['ins', 0, 'abcdefgh', {}], ['fmt', 1, 4, { bold: true }], ['fmt', 3, 4, { italic: true }],
      ['fmt', 2, 1, { bold: null }], ['del', 2, 3], ['del', 0, 2]],
    // embeds: a nested map with attributes, a JSON embed, formats across them, deletion
    [['ins', 0, 'ab', { bold: true }], ['embed', 1, { $map: { _kind: 'pilcrow', level: 0 } }, {}],
      ['embed', 3, { img: 'x.png' }, { bold: true }], ['fmt', 0, 4, { italic: true }], ['del', 2, 1]],
    // a split inside a surrogate pair turns both halves into U+FFFD
    [['ins', 0, 'a😀b', { bold: true }], ['ins', 2, 'X', {}]],
    // run attributes of a story: nine keys, most null, paragraph marks between runs
    [['ins', 0, 'Title', { bold: true, italic: null, fontSize: 24, color: '#1F2937', fontFamily: 'Calibri', underline: null, spacing: null, baseline: null, caps: null }],
      ['embed', 5, { $map: { _kind: 'pilcrow', paraId: 'p0' } }, {}],
      ['ins', 6, 'Body text', { bold: null, italic: null, fontSize: 12, color: null, fontFamily: 'Calibri', underline: 'sng', spacing: 0.5, baseline: null, caps: 'small' }],
      ['embed', 15, { $map: { _kind: 'pilcrow', paraId: 'p1' } }, {}],
      ['fmt', 2, 10, { color: '#FF0000', fontSize: 12 }], ['del', 3, 1], ['ins', 9, 'new', { bold: true, fontSize: 12, italic: null, color: null, fontFamily: null, underline: null, spacing: null, baseline: null, caps: null }]],
  ]
  const out = scripts.map((ops) => {
    const d = new Y.Doc(); d.clientID = 7
    const t = d.getText('t')
    runTextOps(t, ops)
    return { ops, delta: deltaJson(t), length: t.length, update: Buffer.from(Y.encodeStateAsUpdate(d)).toString('hex') }
  })
  fs.writeFileSync(path.join(__dirname, 'text_scripts.json'), JSON.stringify(out, null, 1) + '\n')
}

// Concurrent formatting by two clients, exchanged: each side's update, and the content and
// whole state a third document reaches once it received both (remote clean-up included).
{
  const a = new Y.Doc(); a.clientID = 1
  const b = new Y.Doc(); b.clientID = 2
  a.getText('t').insert(0, 'shared text here', {})
  Y.applyUpdate(b, Y.encodeStateAsUpdate(a))
  const base = Y.encodeStateVector(a)
  a.getText('t').format(0, 10, { bold: true })
  b.getText('t').format(5, 8, { bold: true, italic: true })
  b.getText('t').delete(2, 4)
  const c = new Y.Doc(); c.clientID = 3
  c.getText('t')
  const ua = Y.encodeStateAsUpdate(a)
  const ub = Y.encodeStateAsUpdate(b, base)
  Y.applyUpdate(c, ua)
  Y.applyUpdate(c, ub)
  fs.writeFileSync(path.join(__dirname, 'text_concurrent.json'), JSON.stringify({
    a: Buffer.from(ua).toString('hex'), b: Buffer.from(ub).toString('hex'),
    delta: deltaJson(c.getText('t')), state: Buffer.from(Y.encodeStateAsUpdate(c)).toString('hex')
  }, null, 1) + '\n')
}

// Undo: a script of text and map edits on client 9 with a fake clock, and after every op the
// chunks, the map and whether undo and redo are possible. Ops are text ops as above plus
// ["set", key, value], ["tick", ms], ["barrier"], ["undo"], ["redo"]; text and map edits run
// under the tracked origin "local", ["agent", op] runs op under "agent" (not tracked).
{
  const lib0time = require('lib0/dist/time.cjs')
  let now = 1000
  lib0time.getUnixTime = () => now
  const ops = [
    ['ins', 0, 'one ', {}], ['tick', 200], ['ins', 4, 'two', { bold: true }], ['tick', 600],
    ['set', 'k', 1], ['barrier'], ['embed', 7, { $map: { _kind: 'pilcrow', paraId: 'p' } }, {}],
    ['agent', ['ins', 0, '>', {}]], ['tick', 100], ['fmt', 1, 3, { italic: true }],
    ['undo'], ['undo'], ['redo'], ['tick', 1000], ['del', 1, 7], ['undo'], ['undo'], ['undo'],
    ['undo'], ['redo'], ['redo'], ['tick', 1000], ['ins', 0, 'new', {}], ['redo'], ['undo'],
  ]
  const d = new Y.Doc(); d.clientID = 9
  const t = d.getText('t'); const m = d.getMap('m')
  const um = new Y.UndoManager([t, m], { captureTimeout: 500, trackedOrigins: new Set(['local']) })
  const steps = []
  for (const op of ops) {
    let result = null
    if (op[0] === 'tick') now += op[1]
    else if (op[0] === 'barrier') um.stopCapturing()
    else if (op[0] === 'undo') result = um.undo() !== null
    else if (op[0] === 'redo') result = um.redo() !== null
    else if (op[0] === 'set') d.transact(() => m.set(op[1], op[2]), 'local')
    else if (op[0] === 'agent') d.transact(() => runTextOps(t, [op[1]]), 'agent')
    else d.transact(() => runTextOps(t, [op]), 'local')
    steps.push({ op, result, delta: deltaJson(t), map: m.toJSON(), canUndo: um.canUndo(), canRedo: um.canRedo() })
  }
  fs.writeFileSync(path.join(__dirname, 'undo_script.json'), JSON.stringify({ steps, state: Buffer.from(Y.encodeStateAsUpdate(d)).toString('hex') }, null, 1) + '\n')
}
