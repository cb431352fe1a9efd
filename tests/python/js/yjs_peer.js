// A Yjs document driven over stdin/stdout with the same line protocol as crdt_tool, so the
// interop tests can treat both alike. Run with NODE_PATH=/usr/share/nodejs.
const Y = require('yjs')
const readline = require('readline')

const docs = new Map()
const hex = (u8) => Buffer.from(u8).toString('hex')
const unhex = (h) => new Uint8Array(Buffer.from(h, 'hex'))

const dump = (v) => {
  if (v instanceof Y.Map) {
    const out = {}
    for (const k of Array.from(v.keys()).sort()) out[k] = dump(v.get(k))
    return out
  }
  if (v instanceof Y.Array) return v.toArray().map(dump)
  if (v instanceof Uint8Array) return { $bytes: hex(v) }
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
      docs.set(parts[1], d)
      return reply('ok')
    }
    const doc = docs.get(parts[1])
    if (!doc) return reply('err no such document')
    const rest = (n) => parts.slice(n).join(' ')
    switch (cmd) {
      case 'apply': {
        Y.applyUpdate(doc, unhex(parts[2]), 'remote')
        const pending = doc.store.pendingStructs !== null || doc.store.pendingDs !== null
        return reply(pending ? 'ok pending' : 'ok applied')
      }
      case 'sv': return reply('ok ' + hex(Y.encodeStateVector(doc)))
      case 'update': return reply('ok ' + hex(parts[2] ? Y.encodeStateAsUpdate(doc, unhex(parts[2])) : Y.encodeStateAsUpdate(doc)))
      case 'mapset': doc.transact(() => doc.getMap(parts[2]).set(parts[3], JSON.parse(rest(4))), 'local'); return reply('ok')
      case 'mapsetbin': doc.transact(() => doc.getMap(parts[2]).set(parts[3], unhex(parts[4])), 'local'); return reply('ok')
      case 'mapsettype': doc.transact(() => doc.getMap(parts[2]).set(parts[3], parts[4] === 'array' ? new Y.Array() : new Y.Map()), 'local'); return reply('ok')
      case 'mapdel': doc.transact(() => doc.getMap(parts[2]).delete(parts[3]), 'local'); return reply('ok')
      case 'arrins': doc.transact(() => doc.getArray(parts[2]).insert(Number(parts[3]), JSON.parse(rest(4))), 'local'); return reply('ok')
      case 'arrdel': doc.transact(() => doc.getArray(parts[2]).delete(Number(parts[3]), Number(parts[4])), 'local'); return reply('ok')
      case 'json': {
        const out = {}
        for (const spec of parts.slice(2)) {
          const [r, kind] = spec.split(':')
          out[r] = dump(kind === 'map' ? doc.getMap(r) : doc.getArray(r))
        }
        return reply('ok ' + JSON.stringify(out))
      }
      case 'pending': return reply('ok ' + (doc.store.pendingStructs !== null || doc.store.pendingDs !== null ? '1' : '0'))
      case 'check': return reply('ok')
      default: return reply('err unknown command')
    }
  } catch (e) {
    reply('err ' + String(e && e.message))
  }
})
