#!/usr/bin/env python3
"""Writes the stand-in's stubs from the SDK's WebView2.h, at build time.

  gen_stubs.py <WebView2.h> <output header> <interface>...

For each interface named, a struct Stub_<Name> deriving from it implements every method of its
chain (IUnknown aside) by reporting the call as unimplemented and returning E_NOTIMPL; the
stand-in's objects derive from these and override what they implement, so a call the stand-in
does not know shows in its log instead of crashing. Also writes iid_name(), the name of every
IID the header defines, for the log of an interface asked for and not given.
"""
import re
import sys

header_path, output_path, *wanted = sys.argv[1:]
header = open(header_path, encoding="utf-8", errors="replace").read()

interfaces = {}
pattern = re.compile(r'MIDL_INTERFACE\("[^"]+"\)\s*\n\s*(\w+) : public (\w+)\s*\{\s*public:(.*?)\n    \};', re.S)
method = re.compile(r'virtual (.*?)\s*STDMETHODCALLTYPE (\w+)\(\s*(.*?)\) = 0;', re.S)
for name, base, body in pattern.findall(header):
    methods = []
    for result, method_name, parameters in method.findall(body):
        result = re.sub(r'/\*.*?\*/', '', result).strip()
        parameters = ' '.join(re.sub(r'/\*.*?\*/', '', parameters).split())
        methods.append((result, method_name, '' if parameters == 'void' else parameters))
    interfaces[name] = (base, methods)


def chain(name):
    names = []
    while name in interfaces:
        names.append(name)
        name = interfaces[name][0]
    return reversed(names)


lines = [
    '// Made at build time from the SDK\'s WebView2.h by gen_stubs.py; not kept in the source tree.',
    '#pragma once',
    '#include "standin.hpp"',
    '#pragma GCC diagnostic push',
    '#pragma GCC diagnostic ignored "-Wunused-parameter"',
    'namespace standin {',
]
for name in wanted:
    if name not in interfaces:
        sys.exit(f'gen_stubs.py: {name} is not in {header_path}')
    lines.append(f'struct Stub_{name} : public {name} {{')
    for interface in chain(name):
        for result, method_name, parameters in interfaces[interface][1]:
            lines.append(f'  {result} STDMETHODCALLTYPE {method_name}({parameters}) override '
                         f'{{ return unimplemented("{interface}::{method_name}"); }}')
    lines.append('};')
lines.append('inline const char* iid_name(REFIID iid) {')
for iid in re.findall(r'const IID (IID_ICoreWebView2\w*) = \{', header):
    lines.append(f'  if (IsEqualIID(iid, {iid})) return "{iid[4:]}";')
lines.append('  return nullptr;')
lines.append('}')
lines.append('}  // namespace standin')
lines.append('#pragma GCC diagnostic pop')
with open(output_path, 'w', encoding='utf-8') as out:
    out.write('\n'.join(lines) + '\n')
