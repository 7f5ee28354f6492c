// Differential test: feeds seeded, generated URL inputs to the C++ parser (through the url_cli
// tool) and to Node's built-in URL, and compares failure, href, origin and every component.
// Usage: node url_differential.mjs <url_cli> [count] [seed]
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

const [cli, countArg, seedArg] = process.argv.slice(2);
const COUNT = Number(countArg ?? 150000);
let state = Number(seedArg ?? 0x5eed1234) >>> 0;

function random() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const below = (n) => Math.floor(random() * n);
const pick = (list) => list[below(list.length)];
const chance = (p) => random() < p;
const repeat = (max, make) => {
  let out = '';
  for (let i = below(max + 1); i > 0; i--) out += make();
  return out;
};

const SCHEMES = ['http:', 'https:', 'HTTP:', 'HtTpS:', 'ws:', 'wss:', 'WSS:', 'ftp:', 'file:', 'FILE:',
  'sc:', 'foo:', 'web+demo:', 'a.b-c+d:', 'blob:', 'data:', 'javascript:', 'mailto:', 'about:', 'h:',
  'C:', 'c|', '1a:', '-x:', 'http', 'https;', ''];
const AFTER_SCHEME = ['', '', '/', '//', '//', '//', '///', '////', '\\', '\\\\', '/\\', '\\/', '//\\',
  ' //', '\t//', '/\n/', '/./', '/../'];
const USER_CHARS = ['a', 'Z', '0', ':', ':', '@', '%', '%40', '%3a', '%zz', '.', ';', '=', '!', '$', '&',
  "'", '(', ')', '*', '+', ',', '_', '~', '-', '[', ']', '^', '|', '{', '}', '`', ' ', '"', '<', '>',
  'é', '\t', '\x01', '\x7f'];
const LABEL_CHARS = 'abcxyzABCXYZ0123456789-_'.split('');
const ODD_HOST = ['%', '%41', '%2e', '%2E', '%00', '%zz', '%4', '%25', '%5B', '%3A', ' ', '<', '>',
  '^', '|', '*', '!', '$', '&', "'", '(', ')', '+', ',', ';', '=', '~', '`', '{', '}', '"', '\x7f',
  '\x01', '.', '..', '%7F', '%C3%A9', '%E4%B8%AD', '%ef%bf%bd', '%80', '#', '?', '/', '\\', ':', '@',
  '[', ']'];
const UNICODE_LABELS = ['中文', '你好你好', 'にほん', 'カタカナ', '한국어', '日本語', 'é', 'ß', 'Ⅻ', 'ＡＢ',
  'a中', 'Z中b', 'xn--中', 'ä', 'Ω', '۱۲', 'ا', '\u200d', '\u00ad', '💩'];
const XN_LABELS = ['xn--', 'xn--a', 'xn--abc-', 'xn--6qqa088eba', 'XN--6QQA088EBA', 'xn--fiqs8s',
  'xn--zz', 'xn--ls8h', 'xn---', 'xn--a-ecp', 'xn--nxasmq6b', 'xn--1-7ba', 'xn--xn--a-ecp', 'xn--99999999'];

function label() {
  let out = repeat(6, () => pick(LABEL_CHARS)) || 'a';
  if (chance(0.1)) out += pick(ODD_HOST);
  if (chance(0.05)) out = pick(ODD_HOST) + out;
  return out;
}

function ipv4Part() {
  switch (below(8)) {
    case 0: return String(below(256));
    case 1: return String(below(70000));
    case 2: return String(below(2 ** 32 + 10));
    case 3: return '0' + below(400).toString(8);
    case 4: return '0' + String(below(1000));  // may hold 8 or 9
    case 5: return pick(['0x', '0X']) + below(70000).toString(16);
    case 6: return pick(['0x', '0x0', '00', '0', '', '0xg', '1e', '99999999999999999999', '0x100000000', '4294967295', '4294967296']);
    default: return String(below(10));
  }
}

function ipv4() {
  const parts = [];
  for (let i = 1 + below(5); i > 0; i--) parts.push(ipv4Part());
  let out = parts.join('.');
  if (chance(0.2)) out += '.';
  if (chance(0.1)) out = label() + '.' + out;
  return out;
}

function ipv6() {
  const pieces = [];
  for (let i = below(10); i > 0; i--) {
    pieces.push(chance(0.1) ? '' : repeat(5, () => pick('0123456789abcdefABCDEF'.split(''))) || '0');
  }
  let out = pieces.join(':');
  if (chance(0.5)) {
    const at = below(out.length + 1);
    out = out.slice(0, at) + '::' + out.slice(at);
  }
  if (chance(0.25)) {
    out += (chance(0.7) ? ':' : '') + [ipv4Part(), ipv4Part(), ipv4Part(), ipv4Part()]
      .slice(0, 2 + below(4)).join('.');
  }
  if (chance(0.05)) out += pick(ODD_HOST);
  if (chance(0.05)) out = pick(['::ffff:1.2.3.4', '::1', '1::', '::', ':::', '1:2:3:4:5:6:7:8',
    '1:2:3:4:5:6:7:8:9', '0:0:0:0:0:0:0:0', '1:0:0:2:0:0:0:3', '::127.0.0.1', '::1.2.3', '::1.2.3.4.5',
    '::01.2.3.4', '::256.0.0.1', '1:2:3:4:5:6:1.2.3.4', '1:2:3:4:5:6:7:1.2.3.4', 'v1.x', '%31::']);
  return '[' + out + (chance(0.95) ? ']' : '');
}

function host() {
  switch (below(12)) {
    case 0: case 1: case 2: case 3: {
      const labels = [];
      for (let i = 1 + below(4); i > 0; i--) labels.push(label());
      return labels.join('.') + (chance(0.1) ? '.' : '');
    }
    case 4: case 5: return ipv4();
    case 6: return ipv6();
    case 7: return pick(['localhost', 'LOCALHOST', 'localhost.', 'loc%61lhost', 'localhost:', '127.0.0.1']);
    case 8: return pick(UNICODE_LABELS) + (chance(0.5) ? '.' + label() : '');
    case 9: return pick(XN_LABELS) + (chance(0.5) ? '.' + label() : '');
    case 10: return '';
    default: return label() + '.' + ipv4Part();
  }
}

function port() {
  if (chance(0.6)) return '';
  return ':' + pick(['', '0', '80', '443', '21', '8080', '65535', '65536', '99999', '080', '00000000000000443',
    'a1', '1a', ' 1', '-1', '4294967377', String(below(70000)), '+1']);
}

const SEGMENTS = ['', '.', '..', '%2e', '%2E', '.%2e', '%2e.', '%2E%2e', '...', 'a', 'b', 'abc', 'C:', 'c|',
  'D|', 'x y', '%', '%4', '%41', '%zz', '%2f', '%2F', 'é', '中', '😀', '\\', '..\\', 'a\tb', 'a\nb', '@',
  ':', ';', '[', ']', '^', '`', '{', '}', '|', '"', '<', '>', "'", '\x00', '\x1f', '\x7f', ' ', '%00',
  '%2e%2e', '.\\.', 'C:\\'];

function path() {
  let out = '';
  for (let i = below(6); i > 0; i--) out += pick(['/', '/', '/', '\\']) + pick(SEGMENTS);
  return out;
}

const QUERY_CHARS = ['a', '=', '&', "'", '"', ' ', '<', '>', '`', '%', '%zz', '%41', 'é', '\x00', '\x1f',
  '\x7f', '?', '/', '\\', '#', '{', '}', '|', '^', '[', ']', '\t'];

function query() { return chance(0.7) ? '' : '?' + repeat(6, () => pick(QUERY_CHARS)); }
function fragment() { return chance(0.75) ? '' : '#' + repeat(6, () => pick(QUERY_CHARS)); }

function userinfo() {
  if (chance(0.8)) return '';
  return repeat(5, () => pick(USER_CHARS)) + (chance(0.5) ? ':' + repeat(4, () => pick(USER_CHARS)) : '') + '@';
}

function structured() {
  return pick(SCHEMES) + pick(AFTER_SCHEME) + userinfo() + host() + port() + path() + query() + fragment();
}

const RELATIVE = ['', '?x', '#y', '/', '//', '///', 'a/b', '../x', './', '.', '..', '\\x', '/\\x', 'C:/x',
  'c|/x', 'C|', '/C:/', '//C:/', '/C|/..', '//server/C:', 'file:C:/x', 'file:/C|/', 'file:..', 'file:?q',
  'file:#f', 'file:', 'x:', 'http:x', 'http:/x', 'https:', 'sc:', '#', '?', '?#', 'a?b#c', '%2e/', ' / ',
  '//h/../x', '\\\\h\\x', '/..', '/../..', 'C:', 'C:..', '/./C:/'];

function relative() {
  let out = chance(0.5) ? pick(RELATIVE) : '';
  out += path() + query() + fragment();
  return chance(0.5) ? out.replace(/^\//, '') : out;
}

const OPAQUE_CHARS = ['a', ' ', '%', '%20', '\\', '/', ':', '?', '#', '\x00', '\x1f', '\x7f', 'é', '<', '"'];

function opaque() {
  const scheme = pick(['sc:', 'data:', 'mailto:', 'blob:', 'javascript:', 'urn:', 'x:']);
  if (scheme === 'blob:' && chance(0.7)) return scheme + structured();
  return scheme + repeat(8, () => pick(OPAQUE_CHARS)) + query() + fragment();
}

const ANY_CHARS = ['a', 'Z', '1', '0', '.', ':', '/', '\\', '@', '%', '?', '#', '[', ']', ' ', '\t', '\n',
  'x', 'h', 't', 'p', 's', 'f', 'i', 'l', 'e', '|', '-', '+', 'é', '%2e'];

function noise() { return repeat(14, () => pick(ANY_CHARS)); }

function mutate(input) {
  const chars = Array.from(input);
  for (let i = 1 + below(3); i > 0; i--) {
    const at = below(chars.length + 1);
    switch (below(3)) {
      case 0: chars.splice(at, 0, pick(ANY_CHARS)); break;
      case 1: chars.splice(at, 1); break;
      default: chars.splice(at, 0, chars[below(chars.length)] ?? '/');
    }
  }
  return chars.join('');
}

function input() {
  let out;
  const kind = random();
  if (kind < 0.55) out = structured();
  else if (kind < 0.78) out = relative();
  else if (kind < 0.9) out = opaque();
  else out = noise();
  if (chance(0.2)) out = mutate(out);
  if (chance(0.05)) out = pick([' ', '\x00', '\x1f', '\t', ' \n ']) + out;
  if (chance(0.05)) out += pick([' ', '\x00', '\x1f', '\r\n', '\x7f']);
  return out;
}

const BASES = ['http://example.com/a/b/c?q#f', 'https://u:p@Host.test:8443/dir/file.html', 'file:///C:/dir/file',
  'file://server/share/x', 'file:///', 'file:///tmp/a/', 'sc://auth/p/q', 'sc:opaque', 'sc:/rooted/a',
  'about:blank', 'ws://h/x/', 'blob:https://x.test/uuid', 'http://[::1]/', 'http://1.2.3.4:81/', 'sc://'];

function base() { return chance(0.4) ? null : pick(BASES); }

function viaNode(text, baseText) {
  try {
    const url = baseText === null ? new URL(text) : new URL(text, baseText);
    const { href, origin, protocol, username, password, host, hostname, port, pathname, search, hash } = url;
    return { href, origin, protocol, username, password, host, hostname, port, pathname, search, hash };
  } catch {
    return null;
  }
}

const UNSUPPORTED = 'domain-to-ASCII-unsupported';
const FIELDS = ['href', 'origin', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname',
  'search', 'hash'];

const cases = [];
for (let i = 0; i < COUNT; i++) cases.push({ input: input(), base: base() });

const child = spawn(cli, [], { stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: child.stdout });
const results = [];
lines.on('line', (line) => results.push(JSON.parse(line)));
for (const entry of cases) child.stdin.write(JSON.stringify(entry) + '\n');
child.stdin.end();
await new Promise((resolve, reject) => {
  child.on('error', reject);
  lines.on('close', resolve);
});

if (results.length !== cases.length) {
  console.error(`url_cli answered ${results.length} of ${cases.length} inputs`);
  process.exit(1);
}

// Node 20's URL departs from the URL Standard in two places the generator reaches; there the
// standard's own answer is checked instead of Node's (the web-platform-tests vectors agree):
// 1. A relative reference without a scheme that contains '#' but does not start with it, against
//    a base with an opaque path ("a#b" against "about:blank"): Node resolves it, the standard
//    fails with missing-scheme-non-relative-URL.
// 2. A trailing ".." (or "%2e%2e" ...) in a non-special URL whose path is already empty: the
//    standard leaves one empty segment ("sc:/a/../.." is "sc:/"), Node leaves none ("sc:").
// 3. ".." in a file URL whose only segment merely begins like a drive letter ("b: 1"): the
//    standard keeps only an exact drive letter ("C:") and removes the segment; Node keeps it.
// 4. A host label "xn---..." whose Punycode part starts with its delimiter: RFC 3492 decoding
//    fails on it (so the standard fails with domain-to-ASCII); Node accepts the label.
// 5. A "." or ".." segment left in the path (after a segment that begins with "."): the standard
//    never leaves one ("http://h/x/.a/b/.." is "http://h/x/.a/"); Node sometimes does. Our path
//    must then equal Node's with the dot segments resolved.
const OPAQUE_BASES = new Set(['sc:opaque', 'about:blank', 'blob:https://x.test/uuid']);
const cleaned = (text) => text.replace(/^[\x00-\x20]+|[\x00-\x20]+$/g, '').replace(/[\t\n\r]/g, '');

function nodeDefectOpaqueBase(entry) {
  const text = cleaned(entry.input);
  return OPAQUE_BASES.has(entry.base) && !/^[A-Za-z][A-Za-z0-9+.-]*:/.test(text) &&
    !text.startsWith('#') && text.includes('#');
}

function nodeDefectTrailingDoubleDot(entry, ours, theirs) {
  if (ours.failure !== undefined || theirs === null) return false;
  if (ours.pathname !== '/' || theirs.pathname !== '') return false;
  if (FIELDS.some((field) => field !== 'href' && field !== 'pathname' && ours[field] !== theirs[field])) return false;
  const path = cleaned(entry.input).split(/[?#]/)[0];
  return /(^|\/)(\.|%2e)(\.|%2e)$/i.test(path);
}

function nodeDefectDriveLetterPrefix(entry, ours, theirs) {
  if (ours.failure !== undefined || theirs === null || ours.protocol !== 'file:') return false;
  if (FIELDS.some((field) => field !== 'href' && field !== 'pathname' && ours[field] !== theirs[field])) return false;
  // With that segment kept, a later "c|" is no longer the first segment, so Node also leaves it
  // as "c|" where the standard writes "c:".
  const rest = theirs.pathname.slice(theirs.pathname.length - ours.pathname.length);
  const segment = theirs.pathname.slice(1, theirs.pathname.length - ours.pathname.length);
  const sameRest = rest === ours.pathname || rest === ours.pathname.replace(/^(\/[A-Za-z]):/, '$1|');
  return theirs.pathname === '/' + segment + rest && sameRest && /^[A-Za-z][:|][^/]+$/.test(segment) &&
    /(^|[\/\\])(\.|%2e)(\.|%2e)([\/\\?#]|$)/i.test(cleaned(entry.input));
}

function nodeDefectDelimiterFirst(ours, theirs) {
  return ours.failure === 'domain-to-ASCII' && theirs !== null &&
    theirs.hostname.split('.').some((label) => label.startsWith('xn---'));
}

const isSingleDot = (segment) => segment === '.' || segment.toLowerCase() === '%2e';
const isDoubleDot = (segment) => ['..', '.%2e', '%2e.', '%2e%2e'].includes(segment.toLowerCase());

function resolveDotSegments(pathname, isFile) {
  const segments = pathname.split('/').slice(1);
  const out = [];
  segments.forEach((segment, index) => {
    const last = index === segments.length - 1;
    if (isDoubleDot(segment)) {
      if (!(isFile && out.length === 1 && /^[A-Za-z]:$/.test(out[0]))) out.pop();
      if (last) out.push('');
    } else if (isSingleDot(segment)) {
      if (last) out.push('');
    } else {
      out.push(segment);
    }
  });
  return out.length === 0 ? '' : '/' + out.join('/');
}

function nodeDefectDotSegmentLeft(ours, theirs) {
  if (ours.failure !== undefined || theirs === null || !theirs.pathname.startsWith('/')) return false;
  if (!theirs.pathname.split('/').some((segment) => isSingleDot(segment) || isDoubleDot(segment))) return false;
  if (FIELDS.some((field) => field !== 'href' && field !== 'pathname' && ours[field] !== theirs[field])) return false;
  return ours.pathname === resolveDotSegments(theirs.pathname, ours.protocol === 'file:');
}

let compared = 0, skipped = 0, bothFailed = 0;
const nodeDefects = [0, 0, 0, 0, 0];
const mismatches = [];
for (let i = 0; i < cases.length; i++) {
  const ours = results[i];
  if (ours.failure === UNSUPPORTED || ours.failure === 'base: ' + UNSUPPORTED || ours.tables) {
    skipped++;
    continue;
  }
  compared++;
  const theirs = viaNode(cases[i].input, cases[i].base);
  if (theirs === null && ours.failure !== undefined) {
    bothFailed++;
    continue;
  }
  if (theirs !== null && nodeDefectOpaqueBase(cases[i])) {
    nodeDefects[0]++;
    if (ours.failure !== 'missing-scheme-non-relative-URL') {
      mismatches.push({ ...cases[i], differing: ['failure (standard)'], ours, node: theirs });
    }
    continue;
  }
  const defect = [nodeDefectTrailingDoubleDot(cases[i], ours, theirs), nodeDefectDriveLetterPrefix(cases[i], ours, theirs),
    nodeDefectDelimiterFirst(ours, theirs), nodeDefectDotSegmentLeft(ours, theirs)].indexOf(true);
  if (defect >= 0) {
    nodeDefects[defect + 1]++;
    continue;
  }
  const differing = theirs === null || ours.failure !== undefined
    ? ['failure']
    : FIELDS.filter((field) => ours[field] !== theirs[field]);
  if (differing.length > 0) mismatches.push({ ...cases[i], differing, ours, node: theirs });
}

for (const mismatch of mismatches.slice(0, Number(process.env.URL_DIFF_SHOW ?? 25))) console.log('MISMATCH', JSON.stringify(mismatch));
console.log(`url differential: ${compared} inputs compared with Node ${process.version} ` +
  `(${bothFailed} failed on both sides; ${nodeDefects.reduce((a, b) => a + b)} where Node departs from the ` +
  `standard, checked against the standard instead: ${nodeDefects.join('/')} of kinds 1-5), ${skipped} skipped (host needs the mapping tables), ` +
  `${mismatches.length} mismatches`);
process.exit(mismatches.length === 0 && compared >= 100000 ? 0 : 1);
