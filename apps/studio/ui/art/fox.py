#!/usr/bin/env python3
"""Draws the desk companion's six fox moods as SVG and turns them into 320 x 320 WebP pictures with
alpha under public/pet/fox/. Needs rsvg-convert and cwebp; run it only to redraw the pictures."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'public', 'pet', 'fox')

ORANGE, DARK, CREAM, INK = '#f07a2a', '#c4541a', '#fff4e6', '#2b1d14'

HEAD = f'''
  <path d="M70 150 L58 40 L128 98 Z" fill="{ORANGE}" stroke="{DARK}" stroke-width="6" stroke-linejoin="round"/>
  <path d="M250 150 L262 40 L192 98 Z" fill="{ORANGE}" stroke="{DARK}" stroke-width="6" stroke-linejoin="round"/>
  <path d="M80 118 L72 66 L112 100 Z" fill="{INK}" opacity=".75"/>
  <path d="M240 118 L248 66 L208 100 Z" fill="{INK}" opacity=".75"/>
  <path d="M160 86 C 236 86 272 140 272 182 C 272 236 214 282 160 290 C 106 282 48 236 48 182 C 48 140 84 86 160 86 Z"
        fill="{ORANGE}" stroke="{DARK}" stroke-width="6"/>
  <path d="M160 290 C 120 284 76 256 62 214 C 96 224 126 214 160 248 C 194 214 224 224 258 214 C 244 256 200 284 160 290 Z"
        fill="{CREAM}"/>
  <ellipse cx="160" cy="236" rx="15" ry="11" fill="{INK}"/>
'''

def eyes_open(dy=0, r=13):
    return (f'<circle cx="118" cy="{176+dy}" r="{r}" fill="{INK}"/><circle cx="202" cy="{176+dy}" r="{r}" fill="{INK}"/>'
            f'<circle cx="122" cy="{171+dy}" r="4" fill="#fff"/><circle cx="206" cy="{171+dy}" r="4" fill="#fff"/>')

def eyes_smile():
    return (f'<path d="M102 180 Q118 160 134 180" fill="none" stroke="{INK}" stroke-width="8" stroke-linecap="round"/>'
            f'<path d="M186 180 Q202 160 218 180" fill="none" stroke="{INK}" stroke-width="8" stroke-linecap="round"/>')

def eyes_closed():
    return (f'<path d="M102 178 Q118 190 134 178" fill="none" stroke="{INK}" stroke-width="7" stroke-linecap="round"/>'
            f'<path d="M186 178 Q202 190 218 178" fill="none" stroke="{INK}" stroke-width="7" stroke-linecap="round"/>')

def mouth(kind):
    if kind == 'smile':
        return f'<path d="M140 256 Q160 272 180 256" fill="none" stroke="{INK}" stroke-width="6" stroke-linecap="round"/>'
    if kind == 'open':
        return f'<path d="M138 254 Q160 290 182 254 Z" fill="#b3342b" stroke="{INK}" stroke-width="5" stroke-linejoin="round"/>'
    if kind == 'flat':
        return f'<path d="M146 262 L174 262" stroke="{INK}" stroke-width="6" stroke-linecap="round"/>'
    if kind == 'wobble':
        return f'<path d="M138 266 Q149 256 160 266 Q171 276 182 266" fill="none" stroke="{INK}" stroke-width="6" stroke-linecap="round"/>'
    return ''

CHEEKS = '<ellipse cx="92" cy="212" rx="14" ry="8" fill="#ff8f8f" opacity=".55"/><ellipse cx="228" cy="212" rx="14" ry="8" fill="#ff8f8f" opacity=".55"/>'

MOODS = {
    'hello': eyes_open() + mouth('smile') + CHEEKS +
        f'<g transform="rotate(-18 276 238)"><ellipse cx="276" cy="238" rx="26" ry="30" fill="{ORANGE}" stroke="{DARK}" stroke-width="6"/>'
        f'<path d="M262 214 L262 230 M276 210 L276 228 M290 214 L290 230" stroke="{DARK}" stroke-width="4" stroke-linecap="round"/></g>',
    'happy': eyes_smile() + mouth('open') + CHEEKS,
    'think': eyes_open(dy=-6, r=12) + mouth('flat') +
        f'<circle cx="258" cy="70" r="10" fill="#cfd6ff" stroke="#4f46e5" stroke-width="3"/>'
        f'<circle cx="282" cy="44" r="14" fill="#cfd6ff" stroke="#4f46e5" stroke-width="3"/>'
        f'<circle cx="300" cy="16" r="8" fill="#cfd6ff" stroke="#4f46e5" stroke-width="3"/>',
    'worried': eyes_open(dy=4, r=12) + mouth('wobble') +
        f'<path d="M98 160 L134 148 M222 160 L186 148" stroke="{INK}" stroke-width="7" stroke-linecap="round"/>'
        f'<path d="M244 120 Q256 140 244 152 Q232 140 244 120 Z" fill="#7cc4ff" stroke="#2a78d6" stroke-width="3"/>',
    'sleepy': eyes_closed() + mouth('flat') +
        f'<text x="236" y="84" font-family="sans-serif" font-weight="700" font-size="40" fill="#4f46e5">z</text>'
        f'<text x="268" y="50" font-family="sans-serif" font-weight="700" font-size="30" fill="#4f46e5">z</text>',
    'celebrate': eyes_smile() + mouth('open') + CHEEKS +
        f'<path d="M112 88 L160 14 L208 88 Z" fill="#4f46e5" stroke="#312e81" stroke-width="5" stroke-linejoin="round"/>'
        f'<circle cx="160" cy="14" r="10" fill="#eda100"/>'
        f'<rect x="24" y="40" width="14" height="8" fill="#eda100" transform="rotate(30 31 44)"/>'
        f'<rect x="282" y="96" width="14" height="8" fill="#1baf7a" transform="rotate(-25 289 100)"/>'
        f'<rect x="34" y="120" width="12" height="7" fill="#eb6834" transform="rotate(60 40 123)"/>'
        f'<rect x="262" y="20" width="12" height="7" fill="#2a78d6" transform="rotate(15 268 23)"/>',
}

def svg(mood):
    return f'<svg xmlns="http://www.w3.org/2000/svg" width="320" height="320" viewBox="0 0 320 320">{HEAD}{MOODS[mood]}</svg>'

def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for mood in MOODS:
            src = os.path.join(tmp, mood + '.svg')
            png = os.path.join(tmp, mood + '.png')
            with open(src, 'w') as f:
                f.write(svg(mood))
            subprocess.run(['rsvg-convert', '-w', '320', '-h', '320', '-o', png, src], check=True)
            subprocess.run(['cwebp', '-quiet', '-q', '90', '-alpha_q', '100', '-exact', png, '-o',
                            os.path.join(OUT, mood + '.webp')], check=True)
    return 0

if __name__ == '__main__':
    sys.exit(main())
