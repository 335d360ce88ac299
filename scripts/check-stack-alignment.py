#!/usr/bin/env python3
"""Static check of the Windows DLLs' vector code against the stack alignment
Windows gives: reads the disassembly (objdump -d) of each file and fails on a
function that reads or writes the stack with an instruction needing more
alignment than the stack is known to have, unless the function aligns its
own frame first.

  win32 (PE32): a caller may keep the stack aligned to 4 bytes only. Legacy
      SSE instructions with a 16-byte memory operand (movdqa, movaps, paddd,
      pmaddwd, ...) fault on an unaligned one; on the stack (%esp, %ebp)
      they need an `and $-16, %esp` (or stricter) in the same function.
  win64 (PE32+): the stack is aligned to 16 bytes, never 32. The VEX forms
      fault only as aligned moves (vmovdqa, vmovaps, vmovapd, vmovntdq, ...);
      such a move of a ymm register on the stack needs an `and $-32, %rsp`.

usage: check-stack-alignment.py OBJDUMP FILE...
Prints the functions checked per file; exits 1 naming each offending
instruction.
"""
import re
import subprocess
import sys

FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(.*)$")

# Legacy SSE mnemonics whose memory operand may be unaligned: the unaligned
# moves, the 32- and 64-bit loads and stores, the scalar forms and the
# insert/extract forms.
UNALIGNED_OK = re.compile(
    r"^(movdqu|movups|movupd|lddqu|movd|movq|movlps|movhps|movlpd|movhpd|movss|movsd|"
    r"pinsr[bwdq]|pextr[bwdq]|extractps|insertps|cvtdq2pd|cvtps2pd|cvtpi2p[sd]|"
    r"movddup|pmov[sz]x\w+|\w+ss|\w+sd|cvtsi2s[sd]\w*|cvtts[sd]2si\w*|cvts[sd]2si\w*|"
    r"ldmxcsr|stmxcsr|fxsave|fxrstor|prefetch\w*)$")
ALIGNED_VEX_MOVE = re.compile(r"^v(movdqa(32|64)?|movaps|movapd|movntdq|movntdqa|movntps|movntpd)$")


def functions(objdump, path):
    """(name, [instruction text]) for every function of the file."""
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", path], check=True,
                          capture_output=True, text=True).stdout
    name, body = None, []
    for line in text.splitlines():
        m = FUNCTION.match(line)
        if m:
            if name is not None:
                yield name, body
            name, body = m.group(1), []
            continue
        m = INSTRUCTION.match(line)
        if m and name is not None:
            body.append(m.group(2).strip())
    if name is not None:
        yield name, body


def file_bits(objdump, path):
    header = subprocess.run([objdump, "-f", path], check=True, capture_output=True, text=True).stdout
    if "pei-i386" in header or "pe-i386" in header:
        return 32
    if "pei-x86-64" in header or "pe-x86-64" in header:
        return 64
    raise SystemExit(f"{path}: not a PE32 or PE32+ file")


def offences(bits, body):
    """The instructions that need more stack alignment than the function has."""
    found = []
    if bits == 32:
        realigned = any(re.match(r"and\s+\$0xfffff[fe][0-9a-f]0,%esp", i) for i in body)
        if realigned:
            return found
        for instruction in body:
            mnemonic, _, operands = instruction.partition(" ")
            if "%xmm" not in operands or not re.search(r"\(%e(sp|bp)[,)]", operands):
                continue
            if mnemonic.startswith("v") or UNALIGNED_OK.match(mnemonic):
                continue
            found.append(instruction)
    else:
        realigned = any(re.match(r"and\s+\$0xffffffffffffff[ce]0,%rsp", i) for i in body)
        if realigned:
            return found
        for instruction in body:
            mnemonic, _, operands = instruction.partition(" ")
            if ALIGNED_VEX_MOVE.match(mnemonic) and "%ymm" in operands and re.search(r"\(%r(sp|bp)[,)]", operands):
                found.append(instruction)
    return found


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    objdump, paths = sys.argv[1], sys.argv[2:]
    bad = 0
    for path in paths:
        bits = file_bits(objdump, path)
        checked = 0
        for name, body in functions(objdump, path):
            checked += 1
            for instruction in offences(bits, body):
                print(f"{path}: {name}: {instruction}", file=sys.stderr)
                bad += 1
        print(f"{path}: {checked} functions, stack alignment {'4' if bits == 32 else '16'} bytes: "
              f"{'ok' if bad == 0 else 'FAILED'}")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
