// Writes url_table.json: how a browser-grade URL parser (Node's URL) reads each input.
// Run once with `node make_url_table.js > url_table.json`; the result is committed as test data.
// Only http and https URLs count as parsed; any other scheme is recorded as refused.
'use strict';

const inputs = [
  // scheme and host case, trailing slash, default ports
  'https://example.com', 'HTTPS://EXAMPLE.COM/', 'https://example.com:443/', 'http://example.com:80',
  'https://example.com:8443', 'http://example.com:0080/', 'https://example.com:/', 'hTtP://LocalHost:3000',
  'https://example.com:65535', 'https://example.com:65536', 'https://example.com:12a', 'https://example.com:-1',
  // leading and trailing white space and controls, tabs and newlines inside
  '  https://example.com/a  ', '\t\nhttps://exa\tmple.com/p\na\rth', '\u0001https://example.com\u001f',
  // slashes and backslashes after the scheme
  'https:example.com', 'https:/example.com', 'https:///example.com', 'https:\\\\example.com\\a\\b',
  'http:\\/\\/example.com/', 'https://', 'https:///', 'https://?x', 'https://#x',
  // credentials
  'https://user@example.com/', 'https://user:pass@example.com/', 'https://:pass@example.com/',
  'https://@example.com/', 'https://a@b@example.com/', 'https://us er:p@ss@example.com/', 'https://user:@example.com/',
  'https://user@/', 'https://u%40x:p%3A@example.com',
  // IPv4 short forms
  'http://127.0.0.1/', 'http://127.1/', 'http://127.0.1/', 'http://2130706433/', 'http://0x7f.1/',
  'http://0x7F000001/', 'http://017700000001/', 'http://0177.0.0.1/', 'http://127.0.0.1./', 'http://127.0.0.1../',
  'http://256.0.0.1/', 'http://1.2.3.4.5/', 'http://1.2.3.256/', 'http://1.2.65536/', 'http://4294967295/',
  'http://4294967296/', 'http://0x/', 'http://0x.0x.0/', 'http://09.1/', 'http://1.0x/', 'http://foo.0x1/',
  'http://foo.09/', 'http://foo.1a/', 'http://1.2.3.08/', 'http://%31%32%37.0.0.1/', 'http://１２７.0.0.1/',
  'http://0.0.0.0/', 'http://127.000.000.001/', 'http://127.0.0.1:8080/x',
  // IPv6
  'http://[::1]/', 'http://[::1]:8080/', 'http://[0:0:0:0:0:0:0:1]/', 'http://[::ffff:127.0.0.1]/',
  'http://[2001:DB8::1]/', 'http://[2001:db8:0:0:1:0:0:1]/', 'http://[1:0:0:2:0:0:0:3]/', 'http://[::]/',
  'http://[1::]/', 'http://[::1:2:3:4:5:6:7]/', 'http://[1:2:3:4:5:6:7:8]/', 'http://[1:2:3:4:5:6:7:8:9]/',
  'http://[::1::]/', 'http://[:1]/', 'http://[1:]/', 'http://[::1.2.3]/', 'http://[::1.2.3.4.5]/',
  'http://[::01.2.3.4]/', 'http://[::256.0.0.1]/', 'http://[1:2:3:4:5:6:7:1.2.3.4]/', 'http://[::1]x/',
  'http://[::1/', 'http://::1]/', 'http://[12345::]/', 'http://[0:0::0:0:1]/', 'http://[fe80::1%25eth0]/',
  // internationalised and odd hosts
  'https://bücher.de/', 'https://BÜCHER.de/', 'https://faß.de/', 'https://xn--bcher-kva.de/', 'https://XN--BCHER-KVA.DE/', 'https://a.Xn--zz.com/', 'https://EXAMPLE-.COM./',
  'https://xn--zz.com/', 'https://ex%41mple.com/', 'https://ex%zzample.com/', 'https://exa mple.com/',
  'https://exa<mple.com/', 'https://exa^mple.com/', 'https://exa|mple.com/', 'https://a_b.example.com/',
  'https://a*b.com/', 'https://-abc-.com/', 'https://ab--cd.com/', 'https://EXAMPLE。com/', 'https://ｅｘａｍｐｌｅ.com/',
  'https://例え.テスト/', 'https://مثال.إختبار/', 'https://a.b..c/', 'https://./', 'https://../',
  'https://example.com./', 'https://a\u00ADb.com/', 'https://\u200Dx.com/', 'https://☕.us/',
  'https://%E2%98%95.us/', 'https://%ff.com/', 'https://ex%00ample.com/', 'https://localhost./',
 'https://x.xn--a/', 'https://1.مثال/', 'https://a.مثال/', 'https://xn--a.com/', 'https://xn--ls8h.la/',
  'https://xn--nxasmq6b.com/', 'https://Ⅷ.com/', 'https://%C3%9F.de/', 'https://İ.com/', 'https://a‌b.com/',
  'https://ن‌ا.com/', 'https://xn--.com/', 'https://xn--ab-.com/', 'https://a-.com/', 'https://.a.com/',
  'https://a.com../', 'https://﻿example.com/', 'https://exa。mple．com/', 'https://Å.com/',
  'https://Å.com/', 'https://١٢.com/', 'https://a1.١/', 'https://0x100.1/', 'https://1.2.3.4a/',
  'https://1.2.3.0x4/', 'https://[::1]:0/', 'https://example.com:00000000000000443/',
  'https://example.com:99999999999/', 'https://%5B::1%5D/', 'https://' + 'a'.repeat(70) + '.com/', 'https://a\u2028b.com/',
  // paths: dot segments, encoded dots, backslashes, encoding
  'https://example.com/a/b/../c', 'https://example.com/a/./b', 'https://example.com/a/b/..',
  'https://example.com/a/b/.', 'https://example.com/../../x', 'https://example.com/a/%2e%2e/b',
  'https://example.com/a/%2E%2E/b', 'https://example.com/a/.%2e/b', 'https://example.com/a/%2e./b',
  'https://example.com/a/%2e/b', 'https://example.com/a/%2e', 'https://example.com/a/%2e%2e',
  'https://example.com/a/..%2f/b', 'https://example.com/a\\..\\b', 'https://example.com/app/%5c../x',
  'https://example.com/a/...', 'https://example.com//a//b', 'https://example.com/a b"c<d>e`f{g}h^i|j',
  'https://example.com/ä/€/😀', 'https://example.com/%zz/%41', "https://example.com/a'b;c=d,e",
  'https://example.com/\u0000\u007f', 'https://example.com/a?b/../c', 'https://example.com/a#b/../c',
  'https://example.com/.?q', 'https://example.com/..#f',
  // query and fragment
  'https://example.com/?', 'https://example.com/#', 'https://example.com?', 'https://example.com/?a=1&b=2',
  "https://example.com/?a b\"c<d>e'f`g{h}#x", 'https://example.com/?ä=€', 'https://example.com/?q#f?g',
  'https://example.com/#a b"c<d>e`f#g', 'https://example.com/#ä', 'https://example.com/?%zz', 'https://example.com/?a\\b',
  // refused or not http(s)
  'ftp://example.com/', 'file:///etc/passwd', 'javascript:alert(1)', 'mailto:a@b.c', 'ws://example.com/',
  'example.com', '/relative/path', '//example.com/', 'https//example.com', '', '   ', 'ht tp://example.com',
  '1http://example.com', 'http+x://example.com',
];

const rows = inputs.map((input) => {
  let u;
  try {
    u = new URL(input);
  } catch {
    return { input, ok: false };
  }
  if (u.protocol !== 'http:' && u.protocol !== 'https:') return { input, ok: false };
  return {
    input, ok: true, href: u.href, username: u.username, password: u.password, hostname: u.hostname,
    port: u.port, pathname: u.pathname, search: u.search, hash: u.hash,
  };
});
// References joined to a base, as links of a page are followed.
const bases = ['https://example.com/a/b/c?q=1#f', 'http://example.com:8080/dir/', 'https://example.com'];
const references = [
  '', '#g', '?y', '?y#g', 'g', './g', 'g/', '/g', '//other.test/p', '//other.test', '\\\\other.test\\x',
  '../g', '../..', '../../../../g', '.', '..', 'g?y/./x', 'g#s/../x', ';x', 'g;x?y#s', '%2e%2e/g', 'a b/c',
  'https://other.test/x', 'HTTP://Other.test', 'http:g', 'http:/g', 'http://g', 'https:g', 'https:/g',
  'mailto:a@b.c', 'tel:+989121234567', 'javascript:void(0)', 'ftp://x.test/', 'data:text/plain,x',
  '  /trimmed  ', '/a\tb', '/ä?ö#ü', '//[::1]:8080/x', '//user@host.test/', 'g:h', '/..//x', '?', '#',
];
const relative = [];
for (const base of bases) {
  for (const input of references) {
    let u;
    try {
      u = new URL(input, base);
    } catch {
      relative.push({ base, input, ok: false });
      continue;
    }
    const ok = u.protocol === 'http:' || u.protocol === 'https:';
    relative.push(ok ? { base, input, ok, href: u.href } : { base, input, ok });
  }
}
// Form-encoded query pairs, read and written.
const queries = ['a=1&b=2', 'a=1&&b', '=x', 'a', 'a=b=c', 'q=%D8%B3%D9%84%D8%A7%D9%85+%D8%AF%D9%86%DB%8C%D8%A7',
  'x=%zz&y=%41', 'k=%ff', '&&', 'a+b=c+d', 'a%26b=c%3Dd'];
const form = queries.map((query) => ({ query, pairs: [...new URLSearchParams(query)] }));
const written = [[['q', 'کافه تهران'], ['count', '8']], [['a b', 'c&d=e'], ['*-._', '~!\'()']], [['', '']]].map(
  (pairs) => ({ pairs, text: new URLSearchParams(pairs).toString() }));
process.stdout.write(JSON.stringify({ generator: `node ${process.version}`, cases: rows, relative, form, written },
  null, 1) + '\n');
