// The light markup of help articles: headings, bullet and ordered lists, quotes and paragraphs,
// with bold, code and links shown as their text only.
import type { ReactNode } from 'react';

type Block =
  | { kind: 'heading'; level: number; text: string }
  | { kind: 'bullet' | 'ordered'; items: string[] }
  | { kind: 'quote'; text: string }
  | { kind: 'paragraph'; text: string };

export function parseLightMarkup(source: string): Block[] {
  const blocks: Block[] = [];
  let paragraph: string[] = [];
  const flush = () => {
    if (paragraph.length) blocks.push({ kind: 'paragraph', text: paragraph.join(' ') });
    paragraph = [];
  };
  for (const raw of source.replace(/\r\n/g, '\n').split('\n')) {
    const line = raw.replace(/[ \t]+$/, '');
    let m: RegExpExecArray | null;
    if ((m = /^(#{1,3}) (.+)$/.exec(line))) {
      flush();
      blocks.push({ kind: 'heading', level: m[1]!.length, text: m[2]! });
    } else if ((m = /^[-*] (.*)$/.exec(line)) || (m = /^\d+[.)] (.*)$/.exec(line))) {
      flush();
      const kind = /^[-*] /.test(line) ? 'bullet' : 'ordered';
      const last = blocks[blocks.length - 1];
      if (last && last.kind === kind) last.items.push(m[1]!);
      else blocks.push({ kind, items: [m[1]!] });
    } else if ((m = /^> ?(.*)$/.exec(line))) {
      flush();
      blocks.push({ kind: 'quote', text: m[1]! });
    } else if (line === '') flush();
    else paragraph.push(line);
  }
  flush();
  return blocks;
}

/** Bold, code and links (their text) inside one text. */
export function inline(text: string): ReactNode[] {
  const out: ReactNode[] = [];
  const pattern = /\*\*(.+?)\*\*|`([^`]+)`|\[([^\]]+)\]\([^)]*\)/g;
  let at = 0;
  let m: RegExpExecArray | null;
  let n = 0;
  while ((m = pattern.exec(text))) {
    if (m.index > at) out.push(text.slice(at, m.index));
    if (m[1] !== undefined) out.push(<strong key={n++}>{m[1]}</strong>);
    else if (m[2] !== undefined)
      out.push(
        <code key={n++} dir="ltr">
          {m[2]}
        </code>,
      );
    else out.push(m[3]);
    at = m.index + m[0].length;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}

/** The article body; a first heading equal to the title is dropped, headings sit one level below it. */
export function renderLightMarkup(source: string, title: string): ReactNode {
  const blocks = parseLightMarkup(source);
  if (blocks[0]?.kind === 'heading' && blocks[0].text.trim() === title.trim()) blocks.shift();
  return blocks.map((b, i) => {
    switch (b.kind) {
      case 'heading': {
        const Tag = (['h3', 'h4', 'h5'] as const)[b.level - 1]!;
        return <Tag key={i}>{inline(b.text)}</Tag>;
      }
      case 'bullet':
        return (
          <ul key={i}>
            {b.items.map((item, j) => (
              <li key={j}>{inline(item)}</li>
            ))}
          </ul>
        );
      case 'ordered':
        return (
          <ol key={i} className="fa-steps">
            {b.items.map((item, j) => (
              <li key={j}>{inline(item)}</li>
            ))}
          </ol>
        );
      case 'quote':
        return <blockquote key={i}>{inline(b.text)}</blockquote>;
      default:
        return <p key={i}>{inline(b.text)}</p>;
    }
  });
}
