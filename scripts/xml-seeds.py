#!/usr/bin/env python3
"""Writes XML seed inputs of the shapes small corpora never reach into OUTDIR: deep nesting, unclosed
tags, many attributes, long texts, byte-order marks, many entity references, a long DTD. Each seed
wraps its shape in ROOT (the element the fuzz target reads first), so the target gets past its first
check. Sizes stay below 1 MiB, the fuzzers' large input limit.

usage: scripts/xml-seeds.py OUTDIR ROOT
"""
import os
import sys


def seeds(root):
    card = '<CreditCard expiration="03/28">5555555555554444</CreditCard>'
    deep = 20000
    yield 'deep-20000', f'<{root}>' + '<a>' * deep + card + '</a>' * deep + f'</{root}>'
    yield 'deep-256', f'<{root}>' + '<a>' * 255 + 'x' + '</a>' * 255 + f'</{root}>'
    yield 'deep-257', f'<{root}>' + '<a>' * 256 + 'x' + '</a>' * 256 + f'</{root}>'
    yield 'unclosed-300k', f'<{root}>' + card + "<a x='1'>" * 35000
    yield 'attributes-60000', f'<{root} ' + ' '.join(f'a{i}=""' for i in range(60000)) + '/>'
    yield 'attributes-256', f'<{root} ' + ' '.join(f'a{i}="{i}"' for i in range(256)) + '/>'
    yield 'siblings-60k', f'<{root}>' + '<a>' * 200 + '<b/>' * 60000 + '</a>' * 200 + f'</{root}>'
    yield 'text-900k', f'<{root}><Note>' + 'card 5500 0000 0000 0004 exp 11/28 ' * 25000 + f'</Note></{root}>'
    yield 'bom', '\ufeff' + f'<{root}>' + card + f'</{root}>'
    yield 'bom-twice', '\ufeff\ufeff' + f'<{root}>' + card + f'</{root}>'
    entity = 'x' * 4000
    yield 'entities-many', (f'<!DOCTYPE {root} [<!ENTITY e "{entity}">]><{root}>' + '&e;' * 5000 + f'</{root}>')
    yield 'entities-in-attribute', (f'<!DOCTYPE {root} [<!ENTITY e "{entity}">]><{root} a="' + '&e;' * 5000
                                    + f'"/>')
    yield 'entity-nesting', (f'<!DOCTYPE {root} [<!ENTITY e "<a>">]><{root}>' + '&e;' * 2000 + f'</{root}>')
    yield 'dtd-attlist', (f'<!DOCTYPE {root} [' + ''.join(f'<!ATTLIST a{i} b CDATA #IMPLIED>' for i in range(20000))
                          + f']><{root}>' + '<a/>' * 50000 + f'</{root}>')


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    outdir, root = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    for name, text in seeds(root):
        data = text.encode('utf-8')
        assert len(data) <= 1048576, name
        with open(os.path.join(outdir, f'generated-{name}.xml'), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
