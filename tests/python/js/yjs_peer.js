// A Yjs document driven over stdin/stdout with the same line protocol as crdt_tool, so the
// interop tests can treat both alike (TYPE arguments name nested types by path the same way:
// "m:map/k1/0"). Run with NODE_PATH=/usr/share/nodejs.
const Y = require('yjs')
const readline = require('readline')

// The undo manager reads lib0's clock; each document gets its own fake clock instead.
const lib0time = require('lib0/dist/time.cjs')
let fakeNow = 1000
lib0time.getUnixTime = () => fakeNow

const docs = new Map()
const clocks = new Map()
const undos = new Map()
const hex = (u8) => Buffer.from(u8).toString('hex')
const unhex = (h) => new Uint8Array(Buffer.from(h, 'hex'))

const dumpDelta = (t) => t.toDelta().map((op) => {
  const out = { insert: dump(op.insert) }
  if (op.attributes && Object.keys(op.attributes).length > 0) out.attributes = dump(op.attributes)
  return out
})

// The shared type a TYPE argument names: a bare root of the kind the command needs, or
// "root:kind/step/..." where each step is a map key, an array index or a text embed offset.
const kindOf = (kind) => kind === 'map' ? Y.Map : kind === 'text' ? Y.Text : Y.Array
const rootOf = (doc, name, Kind) => Kind === Y.Map ? doc.getMap(name) : Kind === Y.Text ? doc.getText(name) : doc.getArray(name)
const findType = (doc, spec, Want) => {
  const steps = spec.split('/')
  let [name, kind] = steps[0].split(':')
  if (kind === undefined && steps.length > 1) throw new Error("a path into nested types needs the root's kind")
  let t = rootOf(doc, name, kind === undefined ? Want : kindOf(kind))
  for (const step of steps.slice(1)) {
    const v = t instanceof Y.Map ? t.get(step) : t instanceof Y.Text ? embedAt(t, Number(step)) : t.get(Number(step))
    if (!(v instanceof Y.AbstractType)) throw new Error('no nested type at ' + step)
    t = v
  }
  if (!(t instanceof Want)) throw new Error('the path names another kind of type')
  return t
}
const newType = (kind) => new (kindOf(kind))()

// The nested map embedded at a text offset.
const embedAt = (t, index) => {
  let at = 0
  for (const op of t.toDelta()) {
    if (typeof op.insert === 'string') { at += op.insert.length } else {
      if (at === index) return op.insert
      at += 1
    }
    if (at > index) break
  }
  return null
}

// Typed content: shared types tagged with their kind, byte buffers and bigints tagged.
const dump = (v) => {
  if (v instanceof Y.Text) return { $text: dumpDelta(v) }
  if (v instanceof Y.Map) {
    const out = {}
    for (const k of Array.from(v.keys()).sort()) out[k] = dump(v.get(k))
    return { $map: out }
  }
  if (v instanceof Y.Array) return { $array: v.toArray().map(dump) }
  if (v instanceof Uint8Array) return { $bytes: hex(v) }
  if (typeof v === 'bigint') return { $bigint: String(v) }
  if (v instanceof Y.Doc) return { $doc: v.guid }
  if (v === undefined) return null
  if (Array.isArray(v)) return v.map(dump)
  if (v !== null && typeof v === 'object') {
    const out = {}
    for (const k of Object.keys(v)) out[k] = dump(v[k])
    return out
  }
  return v
}

const rl = readline.createInterface({ input: process.stdin })
rl.on('line', (line) => {
  const parts = line.split(' ')
  const cmd = parts[0]
  const reply = (s) => process.stdout.write(s + '\n')
  try {
    if (cmd === 'new') {
      const d = new Y.Doc()
      d.clientID = Number(parts[2])
      // Define the text root now: a root text that Yjs defines after marks arrived searches
      // positions from markers that ignore those marks, which no other peer does.
      d.getText('t')
      docs.set(parts[1], d)
      clocks.set(parts[1], 1000)
      undos.delete(parts[1])
      return reply('ok')
    }
    // Updates merged into one, and an update trimmed of what a state vector already has.
    if (cmd === 'merge') return reply('ok ' + hex(Y.mergeUpdates(parts.slice(1).map(unhex))))
    if (cmd === 'diffupdate') return reply('ok ' + hex(Y.diffUpdate(unhex(parts[1]), unhex(parts[2]))))
    const doc = docs.get(parts[1])
    if (!doc) return reply('err no such document')
    const rest = (n) => parts.slice(n).join(' ')
    fakeNow = clocks.get(parts[1])
    const attrsOf = (a) => a === '-' ? undefined : JSON.parse(a)
    const um = undos.get(parts[1])
    switch (cmd) {
      case 'txtins': doc.transact(() => findType(doc, parts[2], Y.Text).insert(Number(parts[3]), JSON.parse(rest(5)), attrsOf(parts[4])), 'local'); return reply('ok')
      case 'txtembed': {
        const v = JSON.parse(rest(5))
        doc.transact(() => {
          const t = findType(doc, parts[2], Y.Text)
          if (v !== null && typeof v === 'object' && !Array.isArray(v) && Object.keys(v).length === 1 && v.$map !== undefined) {
            const m = new Y.Map()
            t.insertEmbed(Number(parts[3]), m, attrsOf(parts[4]) || {})
            for (const k of Object.keys(v.$map)) m.set(k, v.$map[k])
          } else {
            t.insertEmbed(Number(parts[3]), v, attrsOf(parts[4]) || {})
          }
        }, 'local')
        return reply('ok')
      }
      case 'embedset': {
        const m = embedAt(findType(doc, parts[2], Y.Text), Number(parts[3]))
        if (!(m instanceof Y.Map)) return reply('err no nested map at that offset')
        doc.transact(() => m.set(parts[4], JSON.parse(rest(5))), 'local')
        return reply('ok')
      }
      case 'txtfmt': doc.transact(() => findType(doc, parts[2], Y.Text).format(Number(parts[3]), Number(parts[4]), attrsOf(parts[5]) || {}), 'local'); return reply('ok')
      case 'txtdel': doc.transact(() => findType(doc, parts[2], Y.Text).delete(Number(parts[3]), Number(parts[4])), 'local'); return reply('ok')
      case 'txt': return reply('ok ' + JSON.stringify(dumpDelta(findType(doc, parts[2], Y.Text))))
      case 'txtlen': return reply('ok ' + findType(doc, parts[2], Y.Text).length)
      case 'undonew': {
        const scope = parts.slice(3).map((spec) => {
          const [r, kind] = spec.split(':')
          return kind === 'map' ? doc.getMap(r) : kind === 'text' ? doc.getText(r) : doc.getArray(r)
        })
        if (um) um.destroy()
        undos.set(parts[1], new Y.UndoManager(scope, { captureTimeout: Number(parts[2]), trackedOrigins: new Set(['local']) }))
        return reply('ok')
      }
      case 'tick': clocks.set(parts[1], clocks.get(parts[1]) + Number(parts[2])); return reply('ok')
      case 'undo': return reply(um.undo() !== null ? 'ok 1' : 'ok 0')
      case 'redo': return reply(um.redo() !== null ? 'ok 1' : 'ok 0')
      case 'barrier': um.stopCapturing(); return reply('ok')
      case 'canundo': return reply('ok ' + (um.canUndo() ? '1' : '0') + ' ' + (um.canRedo() ? '1' : '0'))
      case 'present': {
        const id = Y.createID(Number(parts[2]), Number(parts[3]))
        const store = doc.store
        const structs = store.clients.get(id.client)
        if (!structs || id.clock >= Y.getState(store, id.client)) return reply('ok 0')
        const item = Y.getItem(store, id)
        const live = item instanceof Y.Item && !item.deleted && !(item.content instanceof Y.ContentDeleted)
        return reply(live ? 'ok 1' : 'ok 0')
      }
      case 'apply': {
        Y.applyUpdate(doc, unhex(parts[2]), 'remote')
        const pending = doc.store.pendingStructs !== null || doc.store.pendingDs !== null
        return reply(pending ? 'ok pending' : 'ok applied')
      }
      // maptxt DOC ROOT KEY: the characters of the text under KEY of the root map ROOT, as Yjs
      // reads them (root names may hold ':', which TYPE paths cannot).
      case 'maptxt': return reply('ok ' + JSON.stringify(doc.getMap(parts[2]).get(parts[3]).toString()))
      // crossins DOC ROOT LEFT INDEX RIGHT CLIENT TEXT: an update of client CLIENT inserting TEXT
      // with its origin at the character before INDEX of the text under key LEFT of the root map
      // ROOT and its right origin at the first character of the text under key RIGHT: what a
      // replica sends when it placed earlier items apart from where this one did. Not applied.
      case 'crossins': {
        // The id of the visible character at `index`.
        const idAt = (t, index) => {
          for (let n = t._start; n !== null; n = n.right) {
            if (n.deleted || !n.countable) continue
            if (index < n.length) return Y.createID(n.id.client, n.id.clock + index)
            index -= n.length
          }
          throw new Error('no character at that index')
        }
        const root = doc.getMap(parts[2])
        const left = root.get(parts[3])
        const index = Number(parts[4])
        const right = root.get(parts[5])
        const client = Number(parts[6])
        const clock = Y.getState(doc.store, client)
        const enc = require('lib0/dist/encoding.cjs')
        const e = new Y.UpdateEncoderV1()
        enc.writeVarUint(e.restEncoder, 1)
        enc.writeVarUint(e.restEncoder, 1)
        enc.writeVarUint(e.restEncoder, client)
        enc.writeVarUint(e.restEncoder, clock)
        new Y.Item(Y.createID(client, clock), null, index === 0 ? null : idAt(left, index - 1), null, idAt(right, 0),
          null, null, new Y.ContentString(JSON.parse(rest(7)))).write(e, 0)
        enc.writeVarUint(e.restEncoder, 0)
        return reply('ok ' + hex(e.toUint8Array()))
      }
      case 'sv': return reply('ok ' + hex(Y.encodeStateVector(doc)))
      case 'update': return reply('ok ' + hex(parts[2] ? Y.encodeStateAsUpdate(doc, unhex(parts[2])) : Y.encodeStateAsUpdate(doc)))
      case 'mapset': { const m = findType(doc, parts[2], Y.Map); doc.transact(() => m.set(parts[3], JSON.parse(rest(4))), 'local'); return reply('ok') }
      case 'mapsetbin': { const m = findType(doc, parts[2], Y.Map); doc.transact(() => m.set(parts[3], unhex(parts[4])), 'local'); return reply('ok') }
      case 'mapsettype': { const m = findType(doc, parts[2], Y.Map); doc.transact(() => m.set(parts[3], newType(parts[4])), 'local'); return reply('ok') }
      case 'mapdel': { const m = findType(doc, parts[2], Y.Map); doc.transact(() => m.delete(parts[3]), 'local'); return reply('ok') }
      case 'arrins': { const a = findType(doc, parts[2], Y.Array); doc.transact(() => a.insert(Number(parts[3]), JSON.parse(rest(4))), 'local'); return reply('ok') }
      case 'arrinstype': { const a = findType(doc, parts[2], Y.Array); doc.transact(() => a.insert(Number(parts[3]), [newType(parts[4])]), 'local'); return reply('ok') }
      case 'arrdel': { const a = findType(doc, parts[2], Y.Array); doc.transact(() => a.delete(Number(parts[3]), Number(parts[4])), 'local'); return reply('ok') }
      case 'json': {
        const out = {}
        for (const spec of parts.slice(2)) {
          const [r, kind] = spec.split(':')
          out[r] = dump(rootOf(doc, r, kindOf(kind)))
        }
        return reply('ok ' + JSON.stringify(out))
      }
      case 'ds': {
        const ds = Y.createDeleteSetFromStructStore(doc.store)
        return reply('ok ' + JSON.stringify(Array.from(ds.clients.entries()).map(([c, items]) => [c, items.map((d) => [d.clock, d.len])])))
      }
      case 'pending': return reply('ok ' + (doc.store.pendingStructs !== null || doc.store.pendingDs !== null ? '1' : '0'))
      case 'check': return reply('ok')
      default: return reply('err unknown command')
    }
  } catch (e) {
    reply('err ' + String(e && e.message))
  }
})
